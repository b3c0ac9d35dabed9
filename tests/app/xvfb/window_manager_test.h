// A real window manager (openbox) on the test's X server for the length of each test, for what
// shows only under one: frames, activation, the focus it hands back when a window closes.

#pragma once

#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest/QTest>

namespace quorvane::testing {

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) GTEST_SKIP() << "openbox is not installed";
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
    }
    void TearDown() override {
        if (manager.state() == QProcess::NotRunning) return;
        manager.terminate();
        manager.waitForFinished(5000);
    }

    QProcess manager;
};

}  // namespace quorvane::testing
