// What the app hands to the AT-SPI bridge, recorded in process: the focus events a screen reader
// speaks as "<name>, <role>" and the announcements it reads out. The update handler stands in for
// the bridge for the length of one test, so what is recorded is exactly what the bridge would get.
// Orca 43 reads out an object of role notification that becomes showing, and nothing else that
// appears (an alert's appearing, or an Alert event, which the bridge does not even send): that is
// what counts as an announcement here. The bridge sends the showing without its text, and the
// screen reader asks for the name when it gets to the event: an announcement is read
// `readerLagMs` after it was made, from the object as it is then, and is lost when it has left
// the tree by then. The app holds each text for a short while here, longer than that lag, so
// tests wait little. What Orca itself speaks is tested with Orca (tests/app/orca).

#pragma once

#include "app/views/ui/announcer.h"
#include "app/views/ui/spoken_text.h"
#include "app_test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace quorvane::testing {

struct SpokenEvent {
    // renamed: the object with the focus told renamed, whose new name Orca says. focusLost: the
    // object with the focus hidden or gone, after which Orca reads the window again, with its
    // description, before the next focus.
    enum class Kind { focus, announcement, renamed, focusLost };
    Kind kind;
    QPointer<QObject> object;
    QString name, description;
    QAccessible::Role role = QAccessible::NoRole;
    QString className;
    // An announcement whose notification had left the tree when the screen reader got to it.
    bool lost = false;
    // Whether the screen reader has got to the announcement yet.
    bool read = false;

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
        ui::setAnnouncementTiming(nullptr, holdSeconds);
    }
    ~AccessibilityEvents() {
        ui::setAnnouncementTiming(nullptr, ui::announcementHoldSeconds);
        QAccessible::installUpdateHandler(previous_);
        QAccessible::setActive(wasActive_);
        current() = nullptr;
    }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // Whether events reach the recorder: only with the accessibility bus up
    // (with-accessibility-bus beside this file).
    static bool listening() { return QAccessible::isActive(); }

    static constexpr int readerLagMs = 40;
    static constexpr double holdSeconds = 0.1;

    const std::vector<SpokenEvent>& events() const { return events_; }
    void clear() {
        events_.clear();
        ++generation_;
        reading_ = 0;
    }
    // Until nothing waits to be said and every announcement made has been read.
    bool settle(double seconds = 10) const {
        return waitUntil([this] { return reading_ == 0 && !ui::announcementsWaiting(); }, seconds);
    }

    std::vector<SpokenEvent> focusStops() const { return of(SpokenEvent::Kind::focus); }
    // What was read out of the announcements made since event `from`.
    QStringList announcements(std::size_t from = 0) const {
        QStringList out;
        for (std::size_t i = from; i < events_.size(); ++i)
            if (events_[i].kind == SpokenEvent::Kind::announcement && events_[i].read && !events_[i].lost)
                out << events_[i].name;
        return out;
    }
    // What was said beside the focus moving since event `from`: the announcements read out and the
    // new names of the object with the focus.
    QStringList said(std::size_t from = 0) const {
        QStringList out;
        for (std::size_t i = from; i < events_.size(); ++i) {
            const SpokenEvent& e = events_[i];
            if (e.kind == SpokenEvent::Kind::renamed ||
                (e.kind == SpokenEvent::Kind::announcement && e.read && !e.lost))
                out << e.name;
        }
        return out;
    }

    // What a screen reader would say for everything recorded, one line each.
    QStringList transcript() const {
        QStringList lines;
        for (const auto& e : events_)
            lines << (e.kind == SpokenEvent::Kind::focus       ? "focus: "
                      : e.kind == SpokenEvent::Kind::renamed   ? "renamed: "
                      : e.kind == SpokenEvent::Kind::focusLost ? "the focus lost with: "
                      : e.lost                                 ? "announced, gone before read: "
                                                               : "announced: ") +
                         e.spoken() + " [" + e.className + "]";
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

    // The controls shown in `window` whose names are not the words they show: a pick-one box
    // named by its value rather than its label, a button whose name does not begin with its
    // text (a number or a symbol is spoken in words, so those need only be in it), a button
    // with no text and no name. Voice control says what it sees; a screen reader says the name.
    static QStringList misnamed(QWidget* window) {
        QStringList faults;
        auto spoken = [](QWidget* w) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            return a ? a->text(QAccessible::Name) : QString();
        };
        auto words = [](QString text) {
            text.remove(QLatin1Char('&'));
            for (QChar mark : {QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069)}) text.remove(mark);
            return text.trimmed();
        };
        const auto labels = window->findChildren<QLabel*>();
        for (auto* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->isWindow()) continue;
            const QString name = spoken(w);
            if (auto* box = qobject_cast<QComboBox*>(w); box && !box->isEditable()) {
                QString label;
                for (auto* l : labels)
                    if (l->buddy() == box) label = words(l->text());
                if (!label.isEmpty() ? !name.startsWith(label) : name == box->currentText())
                    faults << "combo box named \"" + name + "\" beside \"" + label + "\"";
                continue;
            }
            auto* button = qobject_cast<QAbstractButton*>(w);
            if (!button) continue;
            // Its symbols as they are read: "Exact diff (9 lines)" is named "Exact diff, 9 lines".
            const QString shown = ui::spokenWords(words(button->text()));
            bool fits = true;
            if (shown.isEmpty()) {
                fits = !name.isEmpty();
            } else if (shown.front().isLetter()) {
                fits = name.startsWith(shown);
            } else {
                for (const QString& word :
                     shown.split(QRegularExpression(QStringLiteral("[^\\w]+")), Qt::SkipEmptyParts))
                    fits = fits && name.contains(word, Qt::CaseInsensitive);
            }
            if (!fits) faults << "button showing \"" + shown + "\" named \"" + name + "\"";
        }
        return faults;
    }

    // The texts a screen reader reads when `dialog` opens besides its name and description: the
    // shown labels of three words or more that relate to nothing (Orca reads them in place of
    // the description when there are any, and the description after them all the same).
    static QStringList looseLabels(QWidget* dialog) {
        QStringList out;
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(dialog);
        const QString title = root->text(QAccessible::Name);
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
            if (!a || a->state().invisible) return;
            const QString name = a->text(QAccessible::Name);
            if (a->role() == QAccessible::StaticText && a->relations().isEmpty() &&
                name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 3 && !title.contains(name))
                out << name;
            for (int i = 0; i < a->childCount(); ++i) walk(a->child(i));
        };
        for (int i = 0; i < root->childCount(); ++i) walk(root->child(i));
        return out;
    }

    // The notifications a screen reader finds in `window`'s tree, hidden ones too: hidden, one
    // is still listed there with its old text.
    static QStringList announcersInTree(QWidget* window) { return namesInTree(window, QAccessible::Notification); }
    // The alerts in `window`'s tree: Orca counts each as an unfocused dialog of the window.
    static QStringList alertsInTree(QWidget* window) { return namesInTree(window, QAccessible::AlertMessage); }

private:
    static QStringList namesInTree(QWidget* window, QAccessible::Role role) {
        QStringList out;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
            if (!a) return;
            if (a->role() == role && a->object() != window) out << a->text(QAccessible::Name);
            for (int i = 0; i < a->childCount(); ++i) walk(a->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(window));
        return out;
    }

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
        case QAccessible::Focus: self->focused_ = a->object(); break;
        // Orca says the new name of the object with the focus, unless it is the name it last said so.
        case QAccessible::NameChanged: {
            if (!a->object() || a->object() != self->focused_ || self->renamedTo_.value(a->object()) == e.name) return;
            self->renamedTo_.insert(a->object(), e.name);
            e.kind = SpokenEvent::Kind::renamed;
            break;
        }
        case QAccessible::ObjectHide:
        case QAccessible::ObjectDestroyed:
            if (!a->object() || a->object() != self->focused_) return;
            self->focused_ = nullptr;
            e.kind = SpokenEvent::Kind::focusLost;
            break;
        case QAccessible::ObjectShow:
            if (e.role != QAccessible::Notification) return;
            e.kind = SpokenEvent::Kind::announcement;
            break;
        default: return;
        }
        self->events_.push_back(e);
        if (e.kind == SpokenEvent::Kind::announcement) self->readLater(self->events_.size() - 1);
    }

    void readLater(std::size_t index) {
        ++reading_;
        QTimer::singleShot(readerLagMs, &context_, [this, index, generation = generation_] {
            if (generation != generation_) return;
            --reading_;
            SpokenEvent& e = events_[index];
            e.read = true;
            auto* alert = qobject_cast<QWidget*>(e.object.data());
            QAccessibleInterface* a = alert ? QAccessible::queryAccessibleInterface(alert) : nullptr;
            if (!a || !alert->isVisible()) {
                e.lost = true;
                return;
            }
            e.name = a->text(QAccessible::Name);
            e.description = a->text(QAccessible::Description);
        });
    }

    std::vector<SpokenEvent> events_;
    QPointer<QObject> focused_;
    QHash<const QObject*, QString> renamedTo_;
    int reading_ = 0;
    int generation_ = 0;
    QObject context_;
    QAccessible::UpdateHandler previous_ = nullptr;
    bool wasActive_ = false;
};

}  // namespace quorvane::testing
