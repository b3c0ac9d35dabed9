#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

namespace quorvane {
class Clock;
}

namespace quorvane::ui {

// What waits to be said to a screen reader, in the order it was shown. A screen reader reads
// a notification's name when it gets to the event, not when it was sent, so a text is said only once
// it has stayed on screen for the hold (a state shorter than that is not said), and the next
// is said no sooner than the hold after it, so the name read late is still the one told of.
// The same text is not said twice in a row while it stays on screen.
class AnnouncementQueue {
public:
    // Makes `text`, which `shownBy` shows, heard.
    using Say = std::function<void(QWidget* shownBy, const QString& text)>;
    AnnouncementQueue(Clock& clock, double holdSeconds, Say say);
    ~AnnouncementQueue();
    AnnouncementQueue(const AnnouncementQueue&) = delete;
    AnnouncementQueue& operator=(const AnnouncementQueue&) = delete;

    // `shownBy` now shows `text`: said once it has held, unless `shownBy` shows another text
    // by then, or hides. The same text again while it waits does not start the wait again.
    // `said` runs when it is said, or found said already; not when it is dropped.
    void announce(QWidget* shownBy, const QString& text, std::function<void()> said = {});
    // The text waiting about `shownBy`, if one does, is now `text`, without waiting again.
    // Whether one waited.
    bool keep(QWidget* shownBy, const QString& text);
    // What waits about `shownBy` is dropped, and its last text said is forgotten.
    void drop(QWidget* shownBy);
    bool waiting() const { return !waiting_.empty(); }

private:
    struct Entry {
        QPointer<QWidget> shownBy;
        QString text;
        double since = 0;
        std::function<void()> said;
    };

    // Forgets the text said last once its widget hides: shown again, it is news.
    class Watcher : public QObject {
    public:
        explicit Watcher(AnnouncementQueue& queue) : queue_(queue) {}

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        AnnouncementQueue& queue_;
    };

    void schedule();
    void sayDue();
    bool stillSaid(const Entry& entry) const;
    void forgetSaid();

    Clock& clock_;
    double hold_;
    Say say_;
    std::deque<Entry> waiting_;
    std::optional<int> timer_;
    QPointer<QWidget> lastShownBy_;
    QString lastText_;
    std::optional<double> lastSaidAt_;
    // The timer's context: what a destroyed queue scheduled never runs.
    QObject context_;
    Watcher watcher_{*this};
};

}  // namespace quorvane::ui
