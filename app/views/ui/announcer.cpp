#include "app/views/ui/announcer.h"

#include "app/core/clock.h"
#include "app/views/ui/announcement_queue.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/spoken_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace quorvane::ui {

namespace {

// Out of every layout, one pixel in the corner, drawn as nothing. It follows the widget that
// shows its text and leaves with it. Orca 43 reads a newly shown object aloud only when it is a
// notification; an alert that appears is silent and is counted as an unfocused dialog.
class NotificationObject : public QWidget {
public:
    explicit NotificationObject(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("announcer"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 1, 1);
        hide();
    }

    QWidget* shownBy() const { return shownBy_; }

    void follow(QWidget* shownBy) {
        if (shownBy_ == shownBy) return;
        if (shownBy_) shownBy_->removeEventFilter(this);
        QObject::disconnect(destroyed_);
        shownBy_ = shownBy;
        shownBy->installEventFilter(this);
        destroyed_ = QObject::connect(shownBy, &QObject::destroyed, this, [this] { leave(); });
    }

    // Gone: hidden, and no notification any more. A screen reader behind on its events still
    // asks this one, met as a notification in its window, whether it is in the tree, for its
    // name; gone from the tree, it would be dropped, or read out as a notification with no
    // words. So it stays where it was met, a hidden child with no role a screen reader reads,
    // and the next announcement makes another. (Made a window, the application listed it while
    // the screen reader held the window as its parent: going from object to object by parent
    // and index, as Orca does after Ctrl+A and Backspace in a field, came back to it from the
    // window for as long as it lived.)
    void leave() {
        if (shownBy_) shownBy_->removeEventFilter(this);
        QObject::disconnect(destroyed_);
        shownBy_ = nullptr;
        hide();
        gone_ = true;
        QTimer::singleShot(lateReadMs, this, &QObject::deleteLater);
    }

    static constexpr int lateReadMs = 30'000;

    bool gone() const { return gone_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == shownBy_ && event->type() == QEvent::Hide) leave();
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> shownBy_;
    QMetaObject::Connection destroyed_;
    bool gone_ = false;
};

class NotificationObjectAccessible : public QAccessibleWidget {
public:
    explicit NotificationObjectAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}

    QAccessible::Role role() const override {
        return static_cast<const NotificationObject*>(object())->gone() ? QAccessible::Client
                                                                        : QAccessible::Notification;
    }
};

QAccessibleInterface* notificationFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->objectName() == QLatin1String("announcer") &&
        dynamic_cast<NotificationObject*>(object))
        return new NotificationObjectAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

NotificationObject* notificationOf(QWidget* window) {
    // Not findChild: without a meta-object of its own it would take any widget of the window.
    for (QObject* child : window->children()) {
        auto* notification = dynamic_cast<NotificationObject*>(child);
        if (notification && !notification->gone()) return notification;
    }
    return nullptr;
}

// The window a status belongs to: a sheet's owner, not the sheet, since an object appearing
// in a dialog makes a screen reader read the whole dialog again before it.
QWidget* hostOf(QWidget* shownBy) {
    QWidget* window = shownBy->window();
    while (window->parentWidget()) window = window->parentWidget()->window();
    return window;
}

AnnouncementHearer& hearer() {
    static AnnouncementHearer hear;
    return hear;
}

bool listened() { return QAccessible::isActive() || hearer(); }

// Heard at once: the queue has made sure the text held. Shown again under its new name, which
// the bridge reports as a notification becoming showing; the screen reader reads the name then.
void sayNow(QWidget* shownBy, const QString& text) {
    if (hearer()) hearer()(shownBy, text);
    if (!QAccessible::isActive()) return;
    installSpokenText();
    static const bool installed = [] {
        QAccessible::installFactory(notificationFactory);
        return true;
    }();
    (void)installed;
    QWidget* window = hostOf(shownBy);
    // A new object for each text: a screen reader behind on its events reads each event's
    // object as it is when it gets there, and one object renamed would be read with its last
    // text for every event queued about it.
    if (NotificationObject* last = notificationOf(window)) last->leave();
    auto* notification = new NotificationObject(window);
    setAccessibleName(notification, text);
    notification->follow(shownBy);
    notification->show();
    notification->raise();
}

struct Speech {
    SystemClock systemClock;
    std::unique_ptr<AnnouncementQueue> queue;

    AnnouncementQueue& current() {
        if (!queue) queue = std::make_unique<AnnouncementQueue>(systemClock, announcementHoldSeconds, sayNow);
        return *queue;
    }
};

Speech& speech() {
    static Speech s;
    return s;
}

}  // namespace

void announce(QWidget* shownBy, const QString& text, std::function<void()> said) {
    if (!shownBy || text.isEmpty() || !listened()) return;
    speech().current().announce(shownBy, spokenWords(text), std::move(said));
}

void keepAnnounced(QWidget* shownBy, const QString& text) {
    if (!shownBy || !listened()) return;
    speech().current().keep(shownBy, spokenWords(text));
    NotificationObject* notification = notificationOf(hostOf(shownBy));
    if (notification && notification->shownBy() == shownBy && !notification->isHidden())
        setAccessibleName(notification, spokenWords(text));
}

void endAnnouncements(QWidget* shownBy) {
    if (!shownBy) return;
    speech().current().drop(shownBy);
    NotificationObject* notification = notificationOf(hostOf(shownBy));
    if (notification && notification->shownBy() == shownBy) notification->leave();
}

bool announcementsWaiting() { return speech().queue && speech().queue->waiting(); }

void setAnnouncementTiming(Clock* clock, double holdSeconds) {
    Speech& s = speech();
    s.queue = std::make_unique<AnnouncementQueue>(clock ? *clock : s.systemClock, holdSeconds, sayNow);
}

void setAnnouncementHearer(AnnouncementHearer hear) { hearer() = std::move(hear); }

QWidget* shownAlert(QWidget* window) {
    NotificationObject* notification = window ? notificationOf(window) : nullptr;
    return notification && !notification->isHidden() ? notification : nullptr;
}

}  // namespace quorvane::ui
