// The app's texts as a screen reader reads them: asked over the accessibility bus, of this very
// process, through Qt's bridge, as Orca asks. Orca reads a line as the attribute runs it spans.

#include "app/views/ui/box_layout.h"
#include "app/views/ui/name_prompt.h"
#include "app/views/ui/spoken_text.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QtTest/QTest>

#include <functional>
#include <iterator>
#include <optional>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// The bridge answers on this thread: each call waits with the event loop running.
std::optional<QDBusMessage> ask(QDBusConnection& bus, const QString& service, const QString& path,
                                const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    QDBusPendingCall pending = bus.asyncCall(call, 5000);
    if (!waitUntil([&] { return pending.isFinished(); }, 6)) return std::nullopt;
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return reply;
}

struct AccessibilityBus {
    AccessibilityBus() {
        QDBusMessage address = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
        if (address.type() == QDBusMessage::ReplyMessage && !address.arguments().isEmpty())
            bus = QDBusConnection::connectToBus(address.arguments().front().toString(), "text-over-the-bus");
    }
    ~AccessibilityBus() { QDBusConnection::disconnectFromBus("text-over-the-bus"); }

    // This process's name on the bus: the one application the registry lists.
    std::optional<QString> ourName() {
        const auto reply = ask(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                               "org.a11y.atspi.Accessible", "GetChildren", {});
        if (!reply) return std::nullopt;
        const QDBusArgument children = reply->arguments().front().value<QDBusArgument>();
        std::optional<QString> name;
        children.beginArray();
        while (!children.atEnd()) {
            QString service;
            QDBusObjectPath path;
            children.beginStructure();
            children >> service >> path;
            children.endStructure();
            name = service;
        }
        children.endArray();
        return name;
    }

    QDBusConnection bus{QString()};
};

struct Run {
    QString text;
    int start = -1, end = -1;
};

// The widget's line at `offset`, and its attribute run there, as the bridge hands them out.
std::optional<std::pair<Run, Run>> lineAndRun(AccessibilityBus& a11y, const QString& app, QWidget* widget, int offset) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(iface));
    const auto line = ask(a11y.bus, app, path, "org.a11y.atspi.Text", "GetTextAtOffset", {offset, 2u /* line start */});
    const auto attributes = ask(a11y.bus, app, path, "org.a11y.atspi.Text", "GetAttributes", {offset});
    if (!line || !attributes || line->arguments().size() < 3 || attributes->arguments().size() < 3) return std::nullopt;
    return std::pair{Run{line->arguments()[0].toString(), line->arguments()[1].toInt(), line->arguments()[2].toInt()},
                     Run{QString(), attributes->arguments()[1].toInt(), attributes->arguments()[2].toInt()}};
}

// Every text a person reads or types in is read whole at its last letter, where the caret of a
// field whose text is all selected stands: Orca reads there the line as far as its runs reach.
TEST(TextOverTheBusTest, EachTextIsReadWholeUpToItsLastLetter) {
    ui::installSpokenText();
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    AccessibilityBus a11y;
    ASSERT_TRUE(a11y.bus.isConnected());
    QWidget window;
    auto* field = new QLineEdit(QStringLiteral("Maps"), &window);
    // Read-only before its text, as the review's diff is made.
    auto* reading = new QTextEdit(&window);
    reading->setReadOnly(true);
    reading->setPlainText(QStringLiteral("Utilities"));
    ui::column(&window, {field, reading});
    ui::NamePrompt prompt({.title = "Name", .message = "", .confirm = "Save", .name = "Work"}, {}, {}, &window);
    window.show();
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    const std::optional<QString> app = a11y.ourName();
    ASSERT_TRUE(app.has_value());

    struct Case {
        const char* text;
        QWidget* widget;
        QString whole;
    };
    for (const Case& c : {Case{"a field", field, "Maps"}, Case{"a name prompt's field", prompt.nameField(), "Work"},
                          Case{"a read-only text", reading, "Utilities"}}) {
        SCOPED_TRACE(c.text);
        const int last = int(c.whole.size()) - 1;
        const auto read = lineAndRun(a11y, *app, c.widget, last);
        ASSERT_TRUE(read.has_value());
        const auto& [line, run] = *read;
        EXPECT_EQ(line.text.toStdString(), c.whole.toStdString());
        EXPECT_EQ(std::pair(line.start, line.end), std::pair(0, int(c.whole.size())));
        // The run spans the letter asked about, and the line with it: no attributes anywhere.
        EXPECT_LE(run.start, last);
        EXPECT_GT(run.end, last);
        EXPECT_EQ(std::pair(run.start, run.end), std::pair(0, int(c.whole.size())));
    }
}

// A menu command's shortcut is told as Orca reads a key binding, GTK's way, after its name: the
// keys can be learnt by ear.
TEST(TextOverTheBusTest, EachMenuCommandTellsItsShortcut) {
    ui::installSpokenText();
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    AccessibilityBus a11y;
    ASSERT_TRUE(a11y.bus.isConnected());
    QMenu menu;
    struct Case {
        const char* text;
        QKeySequence keys;
        QString name, binding;
    };
    const Case cases[] = {
        {"&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "Undo", ";;<Control>z"},
        {"&Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "Redo", ";;<Control><Shift>z"},
        {"Settings\u2026", QKeySequence(Qt::CTRL | Qt::Key_Comma), "Settings\u2026", ";;<Control>comma"},
        {"Open Menu Bar", QKeySequence(Qt::Key_F10), "Open Menu Bar", ";;F10"},
        {"Save && Close", QKeySequence(), "Save & Close", ""},
    };
    for (const Case& c : cases) menu.addAction(QString::fromUtf8(c.text))->setShortcut(c.keys);
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const std::optional<QString> app = a11y.ourName();
    ASSERT_TRUE(app.has_value());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&menu);
    ASSERT_EQ(list->childCount(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].text);
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        EXPECT_EQ(list->indexOfChild(item), i);
        const QString path =
            QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(item));
        const auto name = ask(a11y.bus, *app, path, "org.freedesktop.DBus.Properties", "Get",
                              {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->arguments().front().value<QDBusVariant>().variant().toString().toStdString(),
                  cases[i].name.toStdString());
        const auto binding = ask(a11y.bus, *app, path, "org.a11y.atspi.Action", "GetKeyBinding", {0});
        ASSERT_TRUE(binding.has_value());
        EXPECT_EQ(binding->arguments().front().toString().toStdString(), cases[i].binding.toStdString());
    }
    menu.close();
}

}  // namespace
}  // namespace quorvane
