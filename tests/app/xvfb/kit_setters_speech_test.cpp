// The kit's setters tell a screen reader of a change only when there is one.
#include "accessibility_events.h"

#include "app/views/ui/plain_text.h"

#include <QAccessible>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quorvane::ui {
namespace {

using quorvane::testing::AccessibilityEvents;
using quorvane::testing::waitUntil;

// A name or description set again as it is shown is no change to a screen reader: told as one,
// the object is read again.
TEST(KitSettersTest, ATextSetAgainUnchangedIsNotToldAsChanged) {
    AccessibilityEvents events;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    static QList<QAccessible::Event> told;
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (event->type() == QAccessible::NameChanged || event->type() == QAccessible::DescriptionChanged)
            told << event->type();
    });
    QWidget owner;
    auto* button = new QPushButton(&owner);
    for (const QString& text : {QStringLiteral("Stage layout Plain"),
                                QStringLiteral("Could not read \u2068\u202Egnp.exe\x1B[31m\u2069 (1 of 3)")}) {
        SCOPED_TRACE(text.toStdString());
        told.clear();
        setAccessibleName(button, text);
        setAccessibleDescription(button, text);
        EXPECT_EQ(told, (QList<QAccessible::Event>{QAccessible::NameChanged, QAccessible::DescriptionChanged}));
        told.clear();
        setAccessibleName(button, text);
        setAccessibleDescription(button, text);
        EXPECT_TRUE(told.isEmpty());
    }
    QAccessible::installUpdateHandler(previous);
}

}  // namespace
}  // namespace quorvane::ui
