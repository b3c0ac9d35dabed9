/*
 * Tests the alert, notice and confirm helpers, which build QMessageBox dialogs. Each case opens a
 * box over a shown parent and pumps events so layout and deferred deletion happen, then inspects
 * its labels with the shared displayedText, cutReason and unusableReason helpers. The hostile-text
 * cases check that markup, entities, right-to-left script and newlines are shown exactly as given.
 * Other cases check modality by parent, self-deletion after closing, minimum and maximum width,
 * and confirm's default and escape buttons with its single answer.
 */
#include "app/views/ui/alert.h"

#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace quorvane::ui {
namespace {

using quorvane::testing::cutReason;
using quorvane::testing::displayedText;
using quorvane::testing::unusableReason;

// Texts that come from devices, files and error messages, each to be shown as it is.
struct Hostile {
    // The name labels the case in SCOPED_TRACE, and the text is used as both main and informative
    // text.
    const char* name;
    QString text;
};

std::vector<Hostile> hostileTexts() {
    return {
        {"quotes and arrow", R"(state[1][0].bundleIdentifier: "com.apple.mobilenotes" -> "com.apple.reminders")"},
        {"ampersands", "Tom & Jerry's && friends & co"},
        {"markup", "<b>Kitchen</b> <i>iPad</i> <a href=\"x\">link</a>"},
        {"entities", "&lt;b&gt; stays &amp;lt; and &quot;"},
        {"right to left", QString::fromUtf8("שלום \"בית\" & مرحبا ٣ <b>")},
        {"newlines", "first line\nsecond <line>\n\nthird & last"},
        {"plain", "Nothing special here."},
    };
}

TEST(AlertTest, ShowsTextAndInformativeTextExactlyAsGiven) {
    QWidget parent;
    parent.resize(800, 500);
    parent.show();
    for (const auto& c : hostileTexts()) {
        SCOPED_TRACE(c.name);
        // The same string goes in as text and informative text, so both labels are held to the
        // exact input.
        QMessageBox* box = alert(&parent, QMessageBox::NoIcon, "Edit refused", c.text, c.text);
        box->open();
        QCoreApplication::processEvents();
        QLabel* text = alertTextLabel(box);
        QLabel* informative = alertInformativeLabel(box);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(informative, nullptr);
        EXPECT_EQ(displayedText(text), c.text);
        EXPECT_EQ(displayedText(informative), c.text);
        EXPECT_EQ(box->windowTitle(), "Edit refused");
        // Each box is closed and events are pumped before the next case, so boxes do not pile up
        // over the parent.
        box->close();
        QCoreApplication::processEvents();
    }
}

TEST(AlertTest, NoticeShowsItsTextExactlyAsGivenWithOKAlone) {
    QWidget parent;
    parent.resize(800, 500);
    parent.show();
    for (const auto& c : hostileTexts()) {
        SCOPED_TRACE(c.name);
        // A QPointer is used because the box deletes itself; it turns null once that happens,
        // which the end of the loop checks.
        QPointer<QMessageBox> box = notice(&parent, "Write not started", c.text);
        box->open();
        QCoreApplication::processEvents();
        // The informative label is found by the object name Qt gives it inside QMessageBox.
        const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        EXPECT_EQ(displayedText(informative), c.text);
        EXPECT_EQ(box->windowTitle(), "Write not started");
        // The notice repeats its title as the main text and keeps plain-text format, so the title
        // is never read as markup.
        EXPECT_EQ(box->text(), "Write not started");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
        // Deferred deletions are flushed explicitly, since processEvents outside an event loop
        // does not run them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull());
    }
}

TEST(AlertTest, IsModalOverItsParentAndDeletesItself) {
    QWidget parent;
    parent.show();
    QPointer<QMessageBox> box = alert(&parent, QMessageBox::Warning, "Title", "Text");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // An alert given no informative text has no informative label.
    EXPECT_EQ(alertInformativeLabel(box), nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->open();
    box->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());

    // Without a parent the box is application modal. It is never opened, so it is deleted by hand.
    QPointer<QMessageBox> orphan = alert(nullptr, QMessageBox::NoIcon, "Title", "Text");
    EXPECT_EQ(orphan->windowModality(), Qt::ApplicationModal);
    delete orphan.data();
}

// A short text and title once made a 131 pixel wide box whose title the window manager cut.
TEST(AlertTest, IsWideEnoughForItsTitleAndStaysOnTheScreen) {
    QWidget parent;
    parent.show();
    QMessageBox* box = alert(&parent, QMessageBox::NoIcon, "Edit refused", "Edit refused", "no entry at page 9");
    box->open();
    QCoreApplication::processEvents();
    EXPECT_GE(box->width(), 360);
    box->close();

    // A name of 300 characters without a space ran past the box's edge, cut off.
    const QString longWord(300, QLatin1Char('W'));
    const QString sentence = "A layout named \"" + longWord + "\" already exists. Pick another name.";
    const QString spaced = QStringLiteral("Home Screen ").repeated(25);
    for (const QString& text : {longWord, sentence, spaced}) {
        SCOPED_TRACE(text.left(20).toStdString());
        QMessageBox* wide = alert(&parent, QMessageBox::NoIcon, "Title", text, text);
        wide->addButton(QMessageBox::Ok);
        wide->open();
        QCoreApplication::processEvents();
        // However long the text, the box must fit within the available width of the parent's
        // screen.
        EXPECT_LE(wide->width(), parent.screen()->availableGeometry().width());
        // Empty reasons mean the helpers found no cut-off label text and nothing that leaves the
        // box unusable.
        EXPECT_EQ(cutReason(alertTextLabel(wide)), QString());
        EXPECT_EQ(cutReason(alertInformativeLabel(wide)), QString());
        EXPECT_EQ(unusableReason(wide), "");
        EXPECT_EQ(wide->informativeText(), text);
        wide->close();
        QCoreApplication::processEvents();
    }
}

// A destructive action is never the default; the answer comes once, true only for the action.
TEST(AlertTest, ConfirmAnswersOnceWithTheChosenButton) {
    QWidget parent;
    parent.show();
    // Each case gives the destructive flag, the object name of the button to click and the answer
    // expected.
    struct Case {
        const char* name;
        bool destructive;
        const char* click;
        bool confirmed;
    };
    for (const Case c :
         {Case{"destructive, action", true, "remove", true}, Case{"destructive, cancel", true, "cancel", false},
          Case{"plain, action", false, "remove", true}, Case{"plain, cancel", false, "cancel", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<bool> answers;
        // confirm returns a box that is already shown, and each answer is recorded so the test can
        // check there was exactly one.
        QPointer<QMessageBox> box = confirm(&parent,
                                            {.question = "Remove it?",
                                             .informative = "<b>Kitchen</b> goes.",
                                             .action = "Remove",
                                             .actionName = "remove",
                                             .destructive = c.destructive},
                                            [&](bool confirmed) { answers.push_back(confirmed); });
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), "Remove it?");
        EXPECT_EQ(displayedText(alertInformativeLabel(box)), "<b>Kitchen</b> goes.");
        auto* action = box->findChild<QPushButton*>("remove");
        auto* cancel = box->findChild<QPushButton*>("cancel");
        ASSERT_NE(action, nullptr);
        ASSERT_NE(cancel, nullptr);
        // A destructive action makes Cancel the default button; otherwise the action is the
        // default. Escape always maps to Cancel.
        EXPECT_EQ(box->defaultButton(), c.destructive ? cancel : action);
        EXPECT_EQ(box->escapeButton(), cancel);
        // Buttons are found by object name: the action by its actionName "remove", the other by
        // "cancel".
        box->findChild<QPushButton*>(c.click)->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, std::vector<bool>{c.confirmed});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull());
    }
}

}  // namespace
}  // namespace quorvane::ui
