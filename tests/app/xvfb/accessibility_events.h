// What the app hands to the AT-SPI bridge, recorded in process: the focus events a screen reader
// speaks as "<name>, <role>" and the announcements it reads out. The update handler stands in for
// the bridge for the length of one test, so what is recorded is exactly what the bridge would get.

#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace quorvane::testing {

struct SpokenEvent {
    enum class Kind { focus, announcement };
    Kind kind;
    QPointer<QObject> object;
    QString name, description;
    QAccessible::Role role = QAccessible::NoRole;
    QString className;

    QString spoken() const { return description.isEmpty() ? name : name + ", " + description; }
};

class AccessibilityEvents {
public:
    AccessibilityEvents() {
        current() = this;
        previous_ = QAccessible::installUpdateHandler(&AccessibilityEvents::handle);
        wasActive_ = QAccessible::isActive();
        // As when a screen reader has registered: widgets send their events only then.
        QAccessible::setActive(true);
    }
    ~AccessibilityEvents() {
        QAccessible::installUpdateHandler(previous_);
        QAccessible::setActive(wasActive_);
        current() = nullptr;
    }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // Whether events reach the recorder: only with the accessibility bus up
    // (with-accessibility-bus beside this file).
    static bool listening() { return QAccessible::isActive(); }

    const std::vector<SpokenEvent>& events() const { return events_; }
    void clear() { events_.clear(); }

    std::vector<SpokenEvent> focusStops() const { return of(SpokenEvent::Kind::focus); }
    // What was read out since event `from`.
    QStringList announcements(std::size_t from = 0) const {
        QStringList out;
        for (std::size_t i = from; i < events_.size(); ++i)
            if (events_[i].kind == SpokenEvent::Kind::announcement) out << events_[i].name;
        return out;
    }

    // What a screen reader would say for everything recorded, one line each.
    QStringList transcript() const {
        QStringList lines;
        for (const auto& e : events_)
            lines << (e.kind == SpokenEvent::Kind::focus ? "focus: " : "announced: ") + e.spoken() + " [" +
                         e.className + "]";
        return lines;
    }

    static bool marked(const QString& text) {
        return text.contains(QChar(0x2068)) || text.contains(QChar(0x2069)) || text.contains(QChar(0x2066)) ||
               text.contains(QChar(0x2067));
    }

    // The names of the controls a person can reach in `window` that are used twice or carry
    // isolation marks: a screen reader cannot tell the first from the second.
    static QStringList confusingNames(QWidget* window) {
        QStringList faults;
        QSet<QString> seen;
        for (auto* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || !w->isEnabled()) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            if (!a) continue;
            const QString name = a->text(QAccessible::Name), description = a->text(QAccessible::Description);
            if (marked(name) || marked(description)) faults << "marked: " + name;
            const bool control = a->role() == QAccessible::Button || a->role() == QAccessible::CheckBox ||
                                 a->role() == QAccessible::RadioButton;
            if (!control || name.isEmpty()) continue;
            if (seen.contains(name)) faults << "twice: " + name;
            seen.insert(name);
        }
        return faults;
    }

private:
    std::vector<SpokenEvent> of(SpokenEvent::Kind kind) const {
        std::vector<SpokenEvent> out;
        for (const auto& e : events_)
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    static AccessibilityEvents*& current() {
        static AccessibilityEvents* recorder = nullptr;
        return recorder;
    }

    static void handle(QAccessibleEvent* event) {
        AccessibilityEvents* self = current();
        if (!self) return;
        QAccessibleInterface* a = event->accessibleInterface();
        if (!a || !a->isValid()) return;
        SpokenEvent e{SpokenEvent::Kind::focus,
                      a->object(),
                      a->text(QAccessible::Name),
                      a->text(QAccessible::Description),
                      a->role(),
                      a->object() ? QString::fromLatin1(a->object()->metaObject()->className()) : QString()};
        switch (event->type()) {
        case QAccessible::Focus: break;
        case QAccessible::Alert: e.kind = SpokenEvent::Kind::announcement; break;
        default: return;
        }
        self->events_.push_back(e);
    }

    std::vector<SpokenEvent> events_;
    QAccessible::UpdateHandler previous_ = nullptr;
    bool wasActive_ = false;
};

}  // namespace quorvane::testing
