// Windows under a real window manager. The frame is known only some time after a window is
// first shown, so a window fitted at the first show alone overflowed the screen by the
// frame's size, and sheets designed for a large screen did not fit at all at scale 2.
// Registered a second time at QT_SCALE_FACTOR=2.

#include "views/shell/shell_views_support.h"

#include "app/views/shell/device_picker_view.h"
#include "app/views/ui/sheet_presenter.h"
#include "app/views/ui/spoken_text.h"
#include "app_test_support.h"
#include "window_manager_test.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <vector>

namespace quorvane {
namespace {

using namespace quorvane::testing;

class UnderAWindowManagerTest : public WindowManagerTest {
protected:
    // Waits until the manager has framed `window`, then until the frame lies on the screen. The
    // frame is the native window's: a widget's frame geometry is updated only by its next move
    // or resize, which may come before the manager announces the frame.
    static std::string offScreenReason(QWidget* window) {
        if (!QTest::qWaitForWindowExposed(window)) return "never shown";
        const QWindow* native = window->windowHandle();
        auto frame = [&] { return native->frameGeometry(); };
        if (!waitUntil([&] { return frame().size() != native->geometry().size(); }, 10)) return "never framed";
        const QRect available = window->screen()->availableGeometry();
        if (waitUntil([&] { return available.contains(frame()); }, 5)) return {};
        const QRect last = frame();
        return QStringLiteral("frame %1x%2+%3+%4 on a screen of %5x%6")
            .arg(last.width())
            .arg(last.height())
            .arg(last.x())
            .arg(last.y())
            .arg(available.width())
            .arg(available.height())
            .toStdString();
    }
};

TEST_F(UnderAWindowManagerTest, TheMainWindowAndItsFrameStayOnTheScreen) {
    WindowWorld w({});
    w.window->show();
    EXPECT_EQ(offScreenReason(w.window.get()), "");
    const QRect available = w.window->screen()->availableGeometry();
    EXPECT_LE(w.window->minimumWidth(), available.width());
    EXPECT_LE(w.window->minimumHeight(), available.height());
    w.window->hide();
}

TEST_F(UnderAWindowManagerTest, ASheetDesignedForALargerScreenFitsWithItsFrame) {
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    ui::SheetPresenter presenter(&parent);
    bool wanted = true;
    presenter.addSheet({QStringLiteral("large"), [&] { return wanted; },
                        [](QWidget* window) {
                            auto* sheet = new QDialog(window);
                            sheet->setMinimumSize(680, 460);
                            sheet->resize(740, 560);
                            return sheet;
                        },
                        [] {}});
    presenter.update();
    QDialog* sheet = presenter.current();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(offScreenReason(sheet), "");
    wanted = false;
    presenter.update();
    EXPECT_TRUE(waitUntil([&] { return presenter.current() == nullptr; }));
}

// The same manager, for what shows only in a window it has maximised.
class MaximisedWindowTest : public UnderAWindowManagerTest {};

// In a maximised window the device list stayed about four rows tall and scrolled the rest.
TEST_F(MaximisedWindowTest, TheDeviceListShowsEveryRowWhereThereIsRoom) {
    std::vector<DeviceScenario> devices;
    for (const char* udid : {"A", "B", "C", "D", "E"}) devices.push_back(simPhone(udid, {Link::usb, Link::network}));
    WindowWorld w(devices);
    w.window->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    auto* picker = w.window->findChild<DevicePickerView*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 10 && w.model->info().size() == 5; }));
    ASSERT_TRUE(waitUntil([&] { return w.window->height() > 900; }, 5)) << w.window->height();
    auto* list = picker->findChild<QScrollArea*>("device-list");
    ASSERT_NE(list, nullptr);
    QWidget* last = picker->rowViews().back();
    auto lastShown = [&] {
        return list->viewport()->rect().contains(QRect(last->mapTo(list->viewport(), QPoint(0, 0)), last->size()));
    };
    EXPECT_TRUE(waitUntil([&] { return list->verticalScrollBar()->maximum() == 0 && lastShown(); }, 5))
        << list->height() << " high, scrolling " << list->verticalScrollBar()->maximum();

    // Where there is no room the list scrolls, and the window stays usable.
    w.window->showNormal();
    w.window->resize(1100, 560);
    EXPECT_TRUE(waitUntil([&] { return list->verticalScrollBar()->maximum() > 0; }, 5));
    EXPECT_EQ(unusableReason(w.window.get()), "");
}

// A menu opened over the window takes its keyboard, and the window stays the active one: the
// bridge is told nothing of the window (Orca would read its title after the menu's first item).
TEST_F(UnderAWindowManagerTest, AMenuOverTheWindowLeavesItActiveUntold) {
    ui::installSpokenText();
    // Stands in for the bridge for the length of the test, even one that stops half-way.
    static std::vector<QObject*> changed;
    struct Listening {
        QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::StateChanged &&
                static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().active)
                changed.push_back(event->object());
        });
        bool wasActive = QAccessible::isActive();
        Listening() { QAccessible::setActive(true); }
        ~Listening() {
            QAccessible::installUpdateHandler(previous);
            QAccessible::setActive(wasActive);
        }
    } listening;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Demo iPhone"));
    window.resize(300, 200);
    auto* field = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(activateAndWait(&window));
    field->setFocus();
    QCoreApplication::processEvents();
    for (int round = 0; round < 2; ++round) {
        changed.clear();
        QMenu menu(&window);
        menu.addAction(QStringLiteral("Make Folder with Calendar"));
        menu.popup(window.mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == menu.windowHandle(); }, 5));
        QTest::qWait(100);
        EXPECT_EQ(std::count(changed.begin(), changed.end(), &window), 0) << "round " << round;
        EXPECT_EQ(QApplication::activeWindow(), &window);

        menu.close();
        // The window takes its keyboard back, and the focus is where it was.
        EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }, 5));
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
}

}  // namespace
}  // namespace quorvane
