#include "app/views/ui/announcer.h"

#include "app/core/bidi.h"
#include "app/core/clock.h"
#include "app/views/ui/announcement_queue.h"
#include "app/views/ui/spoken_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace quorvane::ui {

namespace {

// Out of every layout, one pixel in the corner, drawn as nothing. It follows the widget that
// shows its text and leaves with it.
class AlertObject : public QWidget {
public:
    explicit AlertObject(QWidget* window) : QWidget(window) {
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

    // Out of the tree: hidden, it would still be listed there with its old text. The next
    // announcement makes another.
    void leave() {
        if (shownBy_) shownBy_->removeEventFilter(this);
        QObject::disconnect(destroyed_);
        shownBy_ = nullptr;
        hide();
        setParent(nullptr);
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == shownBy_ && event->type() == QEvent::Hide) leave();
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> shownBy_;
    QMetaObject::Connection destroyed_;
};

class AlertObjectAccessible : public QAccessibleWidget {
public:
    explicit AlertObjectAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}
};

QAccessibleInterface* alertFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->objectName() == QLatin1String("announcer") &&
        dynamic_cast<AlertObject*>(object))
        return new AlertObjectAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

AlertObject* alertOf(QWidget* window) {
    // Not findChild: without a meta-object of its own it would take any widget of the window.
    for (QObject* child : window->children())
        if (auto* alert = dynamic_cast<AlertObject*>(child)) return alert;
    return nullptr;
}

// Heard at once: the queue has made sure the text held.
void sayNow(QWidget* shownBy, const QString& text) {
    if (!QAccessible::isActive()) return;
    installSpokenText();
    static const bool installed = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    (void)installed;
    QWidget* window = shownBy->window();
    AlertObject* alert = alertOf(window);
    if (!alert) alert = new AlertObject(window);
    alert->hide();
    alert->setAccessibleName(text);
    alert->follow(shownBy);
    alert->show();
    alert->raise();
    QAccessibleEvent event(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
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
    if (!shownBy || text.isEmpty() || !QAccessible::isActive()) return;
    speech().current().announce(shownBy, withoutIsolation(text), std::move(said));
}

void keepAnnounced(QWidget* shownBy, const QString& text) {
    if (!shownBy || !QAccessible::isActive()) return;
    speech().current().keep(shownBy, withoutIsolation(text));
    AlertObject* alert = alertOf(shownBy->window());
    if (alert && alert->shownBy() == shownBy && !alert->isHidden()) alert->setAccessibleName(withoutIsolation(text));
}

void endAnnouncements(QWidget* shownBy) {
    if (!shownBy) return;
    speech().current().drop(shownBy);
    AlertObject* alert = alertOf(shownBy->window());
    if (alert && alert->shownBy() == shownBy) alert->leave();
}

bool announcementsWaiting() { return speech().queue && speech().queue->waiting(); }

void setAnnouncementTiming(Clock* clock, double holdSeconds) {
    Speech& s = speech();
    s.queue = std::make_unique<AnnouncementQueue>(clock ? *clock : s.systemClock, holdSeconds, sayNow);
}

QWidget* shownAlert(QWidget* window) {
    AlertObject* alert = window ? alertOf(window) : nullptr;
    return alert && !alert->isHidden() ? alert : nullptr;
}

}  // namespace quorvane::ui
