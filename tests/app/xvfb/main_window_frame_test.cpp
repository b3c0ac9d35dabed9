// The main window under a real window manager. Its frame is known only some time after the
// window is first shown, so a window fitted at the first show alone overflowed the screen by
// the frame's size at scale 2. Registered a second time at QT_SCALE_FACTOR=2.

#include "views/shell/shell_views_support.h"

#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest/QTest>

namespace quorvane {
namespace {

using namespace quorvane::testing;

TEST(MainWindowUnderAWindowManagerTest, TheWindowAndItsFrameStayOnTheScreen) {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) GTEST_SKIP() << "openbox is not installed";
    QProcess manager;
    manager.start(openbox, {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(manager.waitForStarted());
    // Qt learns of a frame when the manager maps the window, so wait until it frames a probe.
    ASSERT_TRUE(waitUntil(
        [] {
            QWidget probe;
            probe.resize(100, 100);
            probe.show();
            return QTest::qWaitForWindowExposed(&probe, 1000) &&
                   QTest::qWaitFor([&] { return probe.frameGeometry().size() != probe.size(); }, 500);
        },
        10))
        << "openbox did not take over the display";

    WindowWorld w({});
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    ASSERT_TRUE(waitUntil([&] { return w.window->frameGeometry().size() != w.window->geometry().size(); }, 10))
        << "openbox did not frame the window";
    const QRect available = w.window->screen()->availableGeometry();
    EXPECT_TRUE(waitUntil([&] { return available.contains(w.window->frameGeometry()); }, 5))
        << "frame " << w.window->frameGeometry().width() << "x" << w.window->frameGeometry().height() << "+"
        << w.window->frameGeometry().x() << "+" << w.window->frameGeometry().y() << " on a screen of "
        << available.width() << "x" << available.height();
    EXPECT_LE(w.window->minimumWidth(), available.width());
    EXPECT_LE(w.window->minimumHeight(), available.height());

    w.window->hide();
    manager.terminate();
    manager.waitForFinished(5000);
}

}  // namespace
}  // namespace quorvane
