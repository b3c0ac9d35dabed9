/*
 * Tests how keepOnScreen fits a dialog whose wrapping label gets longer text after the dialog is
 * shown. NoticeDialog builds a label above a list that takes the remaining height, sizes the
 * dialog, fits it and waits until it is exposed; say() then changes the text and runs the event
 * loop. Longer text must grow the dialog until the label shows every line, short text must leave
 * its height alone, and the growth must stop at the screen's available geometry.
 */
#include "app/views/ui/screen_fit.h"
#include "app/views/ui/wrapping_label.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace quorvane::ui {
namespace {

// A dialog like the sheets: a sentence above a list that takes the rest, fitted as the sheet
// presenter fits every sheet.
struct NoticeDialog {
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    QLabel* notice = nullptr;
    QListWidget* list = nullptr;

    explicit NoticeDialog(int height) {
        auto* column = new QVBoxLayout(dialog.get());
        notice = wrappingLabel(QStringLiteral("Short."), QFont(), std::nullopt, true, dialog.get());
        column->addWidget(notice);
        list = new QListWidget(dialog.get());
        // The list has stretch 1 and a 120 pixel minimum, so growth goes to the label while the
        // list keeps at least that height.
        list->setMinimumHeight(120);
        column->addWidget(list, 1);
        dialog->resize(360, height);
        keepOnScreen(dialog.get());
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void say(const QString& text) const {
        notice->setText(text);
        // Three rounds of processEvents let a relayout, and any resize it posts, finish before the
        // checks run.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

TEST(ScreenFitTest, ADialogGrowsWhenItsTextNeedsMoreLinesAfterShowing) {
    NoticeDialog d(200);
    d.say(QStringLiteral("This notice wraps onto many lines once it appears. ").repeated(8));
    EXPECT_GT(d.dialog->height(), 200);
    // Every line shows: the label is at least as tall as its heightForWidth at its current width.
    EXPECT_GE(d.notice->height(), d.notice->heightForWidth(d.notice->width()));
    EXPECT_GE(d.list->height(), d.list->minimumHeight());
}

TEST(ScreenFitTest, TheScreenBoundsTheGrowthAndShortTextLeavesTheSizeAlone) {
    NoticeDialog d(300);
    d.say(QStringLiteral("Still short."));
    EXPECT_EQ(d.dialog->height(), 300);

    d.say(QStringLiteral("A notice longer than the screen is tall. ").repeated(400));
    const QRect screen = d.dialog->screen()->availableGeometry();
    // Growth stopped at the screen: the frame is exactly as tall as the available geometry.
    EXPECT_EQ(d.dialog->frameGeometry().height(), screen.height());
    EXPECT_TRUE(screen.contains(d.dialog->frameGeometry())) << d.dialog->frameGeometry().y();
}

}  // namespace
}  // namespace quorvane::ui
