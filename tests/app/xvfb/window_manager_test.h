// A real window manager (openbox) on the test's X server for the length of each test, for what
// shows only under one: frames, activation, the focus it hands back when a window closes.

#pragma once

#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

namespace quorvane::testing {

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) GTEST_SKIP() << "openbox is not installed";
        manager.start(openbox, {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(manager.waitForStarted());
        // The manager has taken over once it frames a probe. The native window's frame is read:
        // a widget's own is updated only by a later move or resize.
        ASSERT_TRUE(waitUntil(
            [] {
                QWidget probe;
                probe.resize(100, 100);
                probe.show();
                return QTest::qWaitForWindowExposed(&probe, 1000) &&
                       QTest::qWaitFor(
                           [&] {
                               const QWindow* native = probe.windowHandle();
                               return native->frameGeometry().size() != native->geometry().size();
                           },
                           500);
            },
            10))
            << "openbox did not take over the display";
    }
    void TearDown() override {
        if (manager.state() == QProcess::NotRunning) return;
        manager.terminate();
        manager.waitForFinished(5000);
    }

    QProcess manager;
};

}  // namespace quorvane::testing
