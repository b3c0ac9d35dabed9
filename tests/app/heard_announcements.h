// What the app says aloud, heard in process where no screen reader listens: every text the
// announcer says, in order, after the hold it keeps (shortened here so tests wait little).

#pragma once

#include "app/views/ui/announcer.h"
#include "app_test_support.h"

#include <QString>
#include <QStringList>

namespace quorvane::testing {

class HeardAnnouncements {
public:
    static constexpr double holdSeconds = 0.05;

    HeardAnnouncements() {
        ui::setAnnouncementTiming(nullptr, holdSeconds);
        ui::setAnnouncementHearer([this](QWidget*, const QString& text) { said_ << text; });
    }
    ~HeardAnnouncements() {
        ui::setAnnouncementHearer({});
        ui::setAnnouncementTiming(nullptr, ui::announcementHoldSeconds);
    }
    HeardAnnouncements(const HeardAnnouncements&) = delete;
    HeardAnnouncements& operator=(const HeardAnnouncements&) = delete;

    // Everything said since the last clear.
    const QStringList& said() const { return said_; }
    void clear() { said_.clear(); }
    // Until nothing waits to be said.
    static bool settle(double seconds = 5) {
        return waitUntil([] { return !ui::announcementsWaiting(); }, seconds);
    }
    // Settles, then what was said since the last clear, and clears.
    QStringList take() {
        settle();
        QStringList out = said_;
        said_.clear();
        return out;
    }

private:
    QStringList said_;
};

}  // namespace quorvane::testing
