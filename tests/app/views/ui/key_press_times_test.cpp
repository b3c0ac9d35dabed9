// When a key was pressed, as a widget gets it: straight from the window system, or late, as the
// copy a screen reader's bridge hands on after holding it.
#include "app/views/ui/key_press_times.h"
#include "app_test_support.h"
#include "holding_bridge.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using quorvane::testing::activateAndWait;
using quorvane::testing::HoldingBridge;
using ui::KeyClock;

// The letters a widget got, each with when it was pressed.
class TimedKeys : public QWidget {
public:
    TimedKeys() { setFocusPolicy(Qt::StrongFocus); }
    std::vector<std::pair<QString, KeyClock::time_point>> got;

protected:
    void keyPressEvent(QKeyEvent* event) override { got.emplace_back(event->text(), ui::pressedAt(event)); }
};

// When a key was pressed: between these two.
struct Pressed {
    QString text;
    KeyClock::time_point after, before;
};

Pressed press(QWindow* window, Qt::Key key) {
    Pressed pressed{
        QTest::keyToAscii(key) ? QString(QChar(QTest::keyToAscii(key))).toLower() : QString(), KeyClock::now(), {}};
    QTest::keyClick(window, key);
    pressed.before = KeyClock::now();
    // Presses apart on the clock, so each is told from the others.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pressed;
}

void expectTimes(const TimedKeys& widget, const std::vector<Pressed>& expected) {
    ASSERT_EQ(widget.got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(widget.got[i].first, expected[i].text);
        EXPECT_GE(widget.got[i].second, expected[i].after);
        EXPECT_LE(widget.got[i].second, expected[i].before);
    }
}

TEST(KeyPressTimesTest, AKeyIsTimedWhenItWasPressedHoweverLateItArrives) {
    TimedKeys widget;
    widget.show();
    ASSERT_TRUE(activateAndWait(&widget));
    widget.setFocus();
    QWindow* window = widget.windowHandle();

    // No bridge: as it comes.
    expectTimes(widget, {press(window, Qt::Key_X)});

    // The bridge holds a, b, a (pressed and released: two keys each) and hands on what the
    // screen reader did not keep, in order; a copy is the press of its own key, not of one
    // like it the reader kept.
    struct Case {
        const char* what;
        std::set<std::size_t> keptByReader;
        std::vector<int> reaching;  // of the three presses
    };
    for (const Case& c : {Case{"all handed on", {}, {0, 1, 2}}, Case{"the first a kept", {0, 1}, {1, 2}},
                          Case{"b kept", {2, 3}, {0, 2}}, Case{"the second a kept", {4, 5}, {0, 1}}}) {
        SCOPED_TRACE(c.what);
        widget.got.clear();
        std::vector<Pressed> presses;
        {
            HoldingBridge bridge;
            for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_A}) presses.push_back(press(window, key));
            ASSERT_EQ(bridge.holding(), 6u);
            EXPECT_TRUE(widget.got.empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bridge.handOn(c.keptByReader);
        }
        std::vector<Pressed> expected;
        for (const int i : c.reaching) expected.push_back(presses[std::size_t(i)]);
        expectTimes(widget, expected);
    }

    // A modifier's copy is made from modifiers that hold its own flag as the press reports it.
    widget.got.clear();
    {
        HoldingBridge bridge;
        const Pressed shift = press(window, Qt::Key_Shift);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bridge.handOn();
        expectTimes(widget, {shift});
    }

    // A key the program makes itself was held by no one: it is pressed as it comes.
    widget.got.clear();
    const KeyClock::time_point posted = KeyClock::now();
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::processEvents();
    expectTimes(widget, {{"a", posted, KeyClock::now()}});
}

}  // namespace
}  // namespace quorvane
