// The kit's setters show whatever passes through them inert: a device's or a file's words that
// reached a widget by a path nobody cleaned cannot break its line or turn the app's words around.
#include "app/core/bidi.h"
#include "app/views/ui/alert.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/name_prompt.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/wrapping_label.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <vector>

namespace quorvane::ui {
namespace {

// A file's key quoted in the app's sentence, inside the isolate the app puts around it, then a
// line of the app's own and marks of the file's that open or close nothing of the app's.
const QString given = QStringLiteral("Could not read \u2068\u202Egnp.exe\u2028SPOOFED LINE\x1B[31mRED\u2069.\nOpen "
                                     "it again\u2069\u2066\u0085");
// Shown: the file's words inert, the app's isolate and its line kept.
const QString lines = QStringLiteral("Could not read \u2068\uFFFDgnp.exe\uFFFDSPOOFED LINE\uFFFD[31mRED\u2069.\nOpen "
                                     "it again\uFFFD\uFFFD\uFFFD");
// Where the text is one line (a field, a title, a choice), the line break is inert too.
const QString oneLine = QString(lines).replace(QLatin1Char('\n'), QChar(0xFFFD));

TEST(KitSettersTest, EveryTextSetShowsWhatComesFromOutsideInert) {
    struct Case {
        const char* name;
        // Sets `given` through the kit on a widget it makes, and reads back what is shown or heard.
        std::function<QString(QWidget& owner)> shown;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"a label's text",
         [](QWidget& owner) {
             auto* label = new QLabel(&owner);
             setText(label, given);
             return label->text();
         },
         lines},
        {"a button's text",
         [](QWidget& owner) {
             auto* button = new QPushButton(&owner);
             setText(button, given);
             return button->text();
         },
         lines},
        {"a field's first text",
         [](QWidget& owner) {
             auto* field = new QLineEdit(&owner);
             setText(field, given);
             return field->text();
         },
         oneLine},
        {"a field's placeholder",
         [](QWidget& owner) {
             auto* field = new QLineEdit(&owner);
             setPlaceholderText(field, given);
             return field->placeholderText();
         },
         oneLine},
        {"an accessible name",
         [](QWidget& owner) {
             setAccessibleName(&owner, given);
             return owner.accessibleName();
         },
         lines},
        {"an accessible description",
         [](QWidget& owner) {
             setAccessibleDescription(&owner, given);
             return owner.accessibleDescription();
         },
         lines},
        {"a window title",
         [](QWidget& owner) {
             setWindowTitle(&owner, given);
             return owner.windowTitle();
         },
         oneLine},
        {"a choice",
         [](QWidget& owner) {
             auto* box = new QComboBox(&owner);
             addItem(box, given, 7);
             return box->itemText(0);
         },
         oneLine},
        {"a plain label", [](QWidget& owner) { return plainLabel(given, &owner)->text(); }, lines},
        {"a wrapping label",
         [](QWidget& owner) { return wrappingLabel(given, owner.font(), {}, false, &owner)->text(); }, lines},
        {"a tooltip, as drawn",
         [](QWidget& owner) {
             setPlainToolTip(&owner, given);
             return testing::shownToolTip(&owner);
         },
         QStringLiteral("<p style=\"white-space:pre\">") + lines.toHtmlEscaped() + QStringLiteral("</p>")},
        {"a tooltip, as heard",
         [](QWidget& owner) {
             setPlainToolTip(&owner, given);
             return owner.accessibleDescription();
         },
         // Heard as drawn where the app set it off: its bracket is the file's, not a pause.
         QStringLiteral(
             "Could not read \uFFFDgnp.exe\uFFFDSPOOFED LINE\uFFFD[31mRED.\nOpen it again\uFFFD\uFFFD\uFFFD")},
        {"an alert's title",
         [](QWidget& owner) { return alert(&owner, QMessageBox::Warning, given, {})->windowTitle(); }, oneLine},
        {"an alert's text",
         [](QWidget& owner) {
             return alertTextLabel(alert(&owner, QMessageBox::Warning, QStringLiteral("T"), given))->text();
         },
         lines},
        {"an alert's text changed",
         [](QWidget& owner) {
             auto* box = alert(&owner, QMessageBox::Warning, QStringLiteral("T"), QStringLiteral("first"));
             setAlertText(box, given);
             return alertTextLabel(box)->text() + box->text();
         },
         lines + lines},
        {"an alert's informative text",
         [](QWidget& owner) {
             return alertInformativeLabel(
                        alert(&owner, QMessageBox::Warning, QStringLiteral("T"), QStringLiteral("t"), given))
                 ->text();
         },
         lines},
        {"a notice's informative text",
         [](QWidget& owner) { return notice(&owner, QStringLiteral("T"), given)->informativeText(); },
         lines.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))},
        {"a confirmation's action",
         [](QWidget& owner) {
             auto* box = confirm(
                 &owner, {.question = QStringLiteral("Q"), .informative = {}, .action = given, .actionName = "act"},
                 [](bool) {});
             return box->findChild<QPushButton*>(QStringLiteral("act"))->text();
         },
         oneLine},
        {"a name prompt's first name",
         [](QWidget& owner) {
             auto* prompt = new NamePrompt({.title = QStringLiteral("T"), .message = {}, .confirm = {}, .name = given},
                                           {}, {}, &owner);
             return prompt->nameField()->text();
         },
         oneLine},
        {"a name prompt's title",
         [](QWidget& owner) {
             return (new NamePrompt({.title = given, .message = {}, .confirm = {}, .name = {}}, {}, {}, &owner))
                 ->windowTitle();
         },
         oneLine},
        {"an empty view's description",
         [](QWidget& owner) {
             auto* view = new ContentUnavailableView(QStringLiteral("tray"), QStringLiteral("None"), {}, &owner);
             view->setDescription(given);
             return view->findChild<QLabel*>(QStringLiteral("description"))->text();
         },
         lines},
        {"a disclosure's title",
         [](QWidget& owner) { return (new Disclosure(given, new QWidget, &owner))->toggle()->text(); }, lines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        EXPECT_EQ(c.shown(owner).toStdString(), c.expected.toStdString());
    }
}

// A name the field shows inert stands as it was until the person changes it: accepting the
// field unchanged renames nothing.
TEST(KitSettersTest, ANamePromptGivesTheFirstNameUntilThePersonChangesIt) {
    QWidget owner;
    const QString name = QStringLiteral("Home\u2028Work");
    NamePrompt prompt(
        {.title = QStringLiteral("Rename"), .message = {}, .confirm = QStringLiteral("Rename"), .name = name}, {}, {},
        &owner);
    EXPECT_EQ(prompt.nameField()->text(), QStringLiteral("Home\uFFFDWork"));
    EXPECT_EQ(prompt.name().toStdString(), name.toStdString());
    prompt.nameField()->setText(QStringLiteral("Home and Work"));
    EXPECT_EQ(prompt.name(), QStringLiteral("Home and Work"));
    prompt.nameField()->setText(QStringLiteral("Home\uFFFDWork"));
    EXPECT_EQ(prompt.name().toStdString(), name.toStdString());
}

}  // namespace
}  // namespace quorvane::ui
