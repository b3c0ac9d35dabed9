// What the app says aloud, heard in process where no screen reader listens: every text the
// announcer says, in order, after the hold it keeps (shortened here so tests wait little).

#pragma once

#include "app/views/ui/announcer.h"
#include "app_test_support.h"

#include <QPointer>
#include <QString>
#include <QStringList>

namespace quorvane::testing {

class HeardAnnouncements {
public:
    static constexpr double holdSeconds = 0.05;

    HeardAnnouncements() {
        ui::setAnnouncementTiming(nullptr, holdSeconds);
        ui::setAnnouncementHearer([this](QWidget* by, const QString& text) {
            said_ << text;
            sayers_ << QPointer<QWidget>(by);
        });
    }
    ~HeardAnnouncements() {
        ui::setAnnouncementHearer({});
        ui::setAnnouncementTiming(nullptr, ui::announcementHoldSeconds);
    }
    HeardAnnouncements(const HeardAnnouncements&) = delete;
    HeardAnnouncements& operator=(const HeardAnnouncements&) = delete;

    // Everything said since the last clear.
    const QStringList& said() const { return said_; }
    void clear() {
        said_.clear();
        sayers_.clear();
    }
    // Until nothing waits to be said.
    static bool settle(double seconds = 5) {
        return waitUntil([] { return !ui::announcementsWaiting(); }, seconds);
    }
    // Settles, then what was said since the last clear, and clears.
    QStringList take() {
        settle();
        QStringList out = said_;
        clear();
        return out;
    }
    // As take(), each text with the widget that said it (null once gone).
    QList<std::pair<QString, QPointer<QWidget>>> takeWithSayers() {
        settle();
        QList<std::pair<QString, QPointer<QWidget>>> out;
        for (qsizetype i = 0; i < said_.size(); ++i) out.append({said_[i], sayers_[i]});
        clear();
        return out;
    }

private:
    QStringList said_;
    QList<QPointer<QWidget>> sayers_;
};

}  // namespace quorvane::testing
