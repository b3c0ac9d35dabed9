// The queue of what a screen reader is told, on a manual clock: each text said once it has
// held, in order, a hold apart, never twice in a row, and nothing about a text that has left.

#include "app/core/clock.h"
#include "app/views/ui/announcement_queue.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <memory>

namespace quorvane {
namespace {

// Times below are sums of halves and quarters: exact in binary, so the manual clock meets them.
constexpr double hold = 0.5;

struct QueueFixture {
    struct Said {
        double at;
        QWidget* shownBy;
        QString text;
        bool operator==(const Said&) const = default;
    };

    QueueFixture() {
        window.resize(200, 100);
        window.show();
    }

    ManualClock clock;
    QWidget window;
    QLabel* status = new QLabel(&window);
    QLabel* count = new QLabel(&window);
    std::vector<Said> said;
    ui::AnnouncementQueue queue{clock, hold, [this](QWidget* w, const QString& text) {
                                    said.push_back({clock.monotonicSeconds(), w, text});
                                }};

    QStringList texts() const {
        QStringList out;
        for (const auto& s : said) out << s.text;
        return out;
    }
};

std::ostream& operator<<(std::ostream& os, const QueueFixture::Said& s) {
    return os << s.at << " " << s.text.toStdString();
}

// The phases of a write as a fast and a slow phone show them: a phase shorter than the hold
// is not said, a longer one is said once, a hold after it began, and a phase that comes back
// to the text said last is not said again.
TEST(AnnouncementQueueTest, SaysWhatHeldOnceAndNothingShorter) {
    struct Step {
        double at;
        QString text;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"fast phone",
         {{0, "Applying…"},
          {0.0625, "Taking a snapshot…"},
          {0.125, "Writing…"},
          {0.25, "Settling…"},
          {3.25, "Reading back…"},
          {3.3125, "Comparing…"},
          {3.375, "Applying…"}},
         {"Settling…", "Applying…"}},
        {"slow phone",
         {{0, "Applying…"},
          {0.0625, "Taking a snapshot…"},
          {1.5, "Writing…"},
          {3.0, "Settling…"},
          {6.0, "Reading back…"},
          {7.5, "Comparing…"}},
         {"Taking a snapshot…", "Writing…", "Settling…", "Reading back…", "Comparing…"}},
        {"the same text again, said or waiting",
         {{0, "Writing…"},
          {1, "Writing…"},
          {1.125, "Settling…"},
          {1.25, "Writing…"},
          {2, "Settling…"},
          {2.125, "Settling…"}},
         {"Writing…", "Settling…"}},
        {"back to the text said, while another waits",
         {{0, "Writing…"}, {1, "Settling…"}, {1.125, "Writing…"}},
         {"Writing…"}},
        // Shown again while it waits, a text is said a hold after it first appeared, not after
        // the last time, or one repeated more often than the hold would never be said.
        {"the same text again while it waits",
         {{0, "Writing…"}, {0.25, "Writing…"}, {0.375, "Writing…"}, {0.75, "Settling…"}},
         {"Writing…", "Settling…"}},
    };
    for (const auto& c : cases) {
        QueueFixture f;
        double now = 0;
        for (const auto& step : c.steps) {
            f.clock.advance(step.at - now);
            now = step.at;
            f.queue.announce(f.status, step.text);
        }
        f.clock.advance(10);
        EXPECT_EQ(f.texts(), c.expected) << c.name;
        for (std::size_t i = 0; i < f.said.size(); ++i) {
            // Said a hold after it began: the step that showed it is the last with that text before.
            double began = -1;
            for (const auto& step : c.steps)
                if (step.at <= f.said[i].at - hold + 1e-9 && step.text == f.said[i].text) began = step.at;
            EXPECT_GE(f.said[i].at - began, hold - 1e-9) << c.name << ": " << f.said[i];
            if (i > 0) {
                EXPECT_GE(f.said[i].at - f.said[i - 1].at, hold - 1e-9) << c.name << ": " << f.said[i];
            }
        }
        EXPECT_FALSE(f.queue.waiting()) << c.name;
    }
}

// Two widgets' texts are said in the order they were shown, each a hold after the one before,
// so the first stays the notification's name long enough to be read.
TEST(AnnouncementQueueTest, TwoSourcesAreSaidInOrderAHoldApart) {
    QueueFixture f;
    f.queue.announce(f.count, "3 matches");
    f.clock.advance(0.25);
    f.queue.announce(f.status, "Writing…");
    f.clock.advance(0.25);
    ASSERT_EQ(f.said, (std::vector<QueueFixture::Said>{{hold, f.count, "3 matches"}}));
    f.clock.advance(0.375);
    EXPECT_EQ(f.said.size(), 1u);
    f.clock.advance(0.125);
    EXPECT_EQ(f.said,
              (std::vector<QueueFixture::Said>{{hold, f.count, "3 matches"}, {2 * hold, f.status, "Writing…"}}));
}

// A count going on changes the text that waits without waiting again; a text whose widget
// hid, went or was dropped is not said; the same text after its widget hid is news again,
// also when only its window was minimized (Qt then still counts the widget visible).
TEST(AnnouncementQueueTest, KeepsDropsAndForgets) {
    QueueFixture f;
    EXPECT_FALSE(f.queue.keep(f.status, "Attempt 2 of 30"));
    f.queue.announce(f.status, "Attempt 1 of 30");
    f.clock.advance(0.25);
    EXPECT_TRUE(f.queue.keep(f.status, "Attempt 2 of 30"));
    f.clock.advance(0.25);
    EXPECT_EQ(f.texts(), QStringList{"Attempt 2 of 30"});

    f.queue.announce(f.status, "Verdict pending");
    f.clock.advance(0.25);
    f.queue.drop(f.status);
    f.queue.announce(f.count, "No matches");
    f.count->hide();
    f.clock.advance(1);
    EXPECT_EQ(f.texts(), QStringList{"Attempt 2 of 30"});

    f.count->show();
    f.queue.announce(f.count, "No matches");
    f.clock.advance(hold);
    f.count->hide();
    f.count->show();
    f.queue.announce(f.count, "No matches");
    f.clock.advance(hold);
    EXPECT_EQ(f.texts(), (QStringList{"Attempt 2 of 30", "No matches", "No matches"}));
    // Shown on and on, it is not said again; once the window was minimized it is news.
    f.queue.announce(f.count, "No matches");
    f.clock.advance(hold);
    EXPECT_EQ(f.said.size(), 3u);
    f.window.showMinimized();
    ASSERT_TRUE(f.count->isVisible());
    f.queue.announce(f.count, "No matches");
    f.clock.advance(hold);
    EXPECT_EQ(f.texts(), (QStringList{"Attempt 2 of 30", "No matches", "No matches", "No matches"}));
    f.window.showNormal();

    auto* gone = new QLabel(&f.window);
    gone->show();
    f.queue.announce(gone, "Gone");
    delete gone;
    f.clock.advance(1);
    EXPECT_EQ(f.said.size(), 4u);
    EXPECT_FALSE(f.queue.waiting());
}

// What runs once a text is said runs also when the text was said already, and never for a
// text that was replaced or dropped before it was said.
TEST(AnnouncementQueueTest, SaidRunsOnlyForWhatIsHeard) {
    QueueFixture f;
    QStringList ran;
    f.queue.announce(f.count, "12 matches", [&] { ran << "a"; });
    f.clock.advance(0.25);
    f.queue.announce(f.count, "3 matches", [&] { ran << "ab"; });
    f.clock.advance(hold);
    f.queue.announce(f.count, "3 matches", [&] { ran << "abc"; });
    f.clock.advance(hold);
    f.queue.announce(f.count, "1 match", [&] { ran << "abcd"; });
    f.queue.drop(f.count);
    f.clock.advance(hold);
    EXPECT_EQ(f.texts(), QStringList{"3 matches"});
    EXPECT_EQ(ran, (QStringList{"ab", "abc"}));
}

}  // namespace
}  // namespace quorvane
