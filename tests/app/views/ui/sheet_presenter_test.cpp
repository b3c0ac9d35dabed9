/*
 * Tests SheetPresenter, which shows at most one sheet at a time. Each sheet is registered with a
 * name, a test for whether it is wanted, a builder given the parent window and a dismiss callback.
 * update() builds and shows, window-modal, the first wanted sheet while none is open, and closes
 * the open one when it is no longer wanted. Closing calls the sheet's dismiss callback and deletes
 * the dialog later, after which the next wanted sheet is shown. A sheet is built only when it is
 * presented.
 */
#include "app/views/ui/sheet_presenter.h"

#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <QtTest/QTest>

namespace quorvane::ui {
namespace {

using quorvane::testing::afterPostedEvents;
using quorvane::testing::waitUntil;

// The flags first and second are the wanted state. The counters record how often each sheet was
// built and how often the first was dismissed.
struct Fixture {
    QMainWindow window;
    // The window is the presenter's parent and the parent that each builder receives.
    SheetPresenter* presenter = new SheetPresenter(&window);
    bool first = false;
    bool second = false;
    int builtFirst = 0;
    int builtSecond = 0;
    int dismissedFirst = 0;

    Fixture() {
        window.resize(400, 300);
        window.show();
        // The dismiss callback clears the wanted flag, so a later update() does not present a
        // closed sheet again.
        presenter->addSheet({"first", [this] { return first; },
                             [this](QWidget* w) {
                                 ++builtFirst;
                                 return new QDialog(w);
                             },
                             [this] {
                                 ++dismissedFirst;
                                 first = false;
                             }});
        presenter->addSheet({"second", [this] { return second; },
                             [this](QWidget* w) {
                                 ++builtSecond;
                                 return new QDialog(w);
                             },
                             [this] { second = false; }});
    }
};

TEST(SheetPresenterTest, PresentsWhileWantedAndClearsOnClose) {
    Fixture f;
    f.presenter->update();
    EXPECT_EQ(f.presenter->current(), nullptr);
    EXPECT_EQ(f.builtFirst, 0);  // nothing is built for an absent value

    f.first = true;
    f.presenter->update();
    // A QPointer becomes null once the dialog is deleted, which is what waitUntil watches for.
    QPointer<QDialog> sheet = f.presenter->current();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(f.presenter->currentName(), "first");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    f.presenter->update();  // still wanted: the same sheet stays
    EXPECT_EQ(f.presenter->current(), sheet);
    EXPECT_EQ(f.builtFirst, 1);

    // Escape rejects the sheet. The dismiss callback has already run when keyClick returns, while
    // deletion comes later.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(f.first);
    EXPECT_EQ(f.dismissedFirst, 1);
    EXPECT_TRUE(waitUntil([&] { return !sheet; }));  // deleted after closing
}

TEST(SheetPresenterTest, ClearingTheValueClosesTheSheetOnce) {
    Fixture f;
    f.first = true;
    f.presenter->update();
    QPointer<QDialog> sheet = f.presenter->current();
    ASSERT_TRUE(sheet);
    f.first = false;
    // Clearing the flag and calling update() closes the sheet and calls dismiss exactly once.
    f.presenter->update();
    EXPECT_EQ(f.presenter->current(), nullptr);
    EXPECT_EQ(f.dismissedFirst, 1);
    EXPECT_TRUE(waitUntil([&] { return !sheet; }));
}

TEST(SheetPresenterTest, OneSheetAtATimeAndTheNextWhenTheFirstCloses) {
    Fixture f;
    f.first = true;
    f.presenter->update();
    f.second = true;
    // The second sheet is wanted while the first is open: it is not built yet.
    f.presenter->update();
    EXPECT_EQ(f.presenter->currentName(), "first");
    EXPECT_EQ(f.builtSecond, 0);
    // The second sheet appears only after the event loop has handled the first one's close, hence
    // waitUntil.
    f.presenter->current()->reject();
    ASSERT_TRUE(waitUntil([&] { return f.presenter->currentName() == "second"; }));
    EXPECT_EQ(f.builtSecond, 1);

    // A value that was cleared meanwhile is not presented later.
    f.first = true;
    // This update() comes while the second sheet is open, so the first is not built.
    f.presenter->update();
    f.first = false;
    // Accepting the second sheet runs its dismiss callback, which clears second. With first
    // cleared too, nothing is left to present.
    f.presenter->current()->accept();
    ASSERT_TRUE(afterPostedEvents());
    EXPECT_EQ(f.presenter->current(), nullptr);
    EXPECT_EQ(f.builtFirst, 1);
}

}  // namespace
}  // namespace quorvane::ui
