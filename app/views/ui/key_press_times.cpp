#include "app/views/ui/key_press_times.h"

#include "app/core/logging.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include <deque>
#include <optional>

namespace quorvane::ui {

namespace {

// What the bridge's copy of a key keeps of it.
struct KeyIdentity {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode, virtualKey, nativeModifiers;
    QString text;
    bool autoRepeat;
    int count;

    explicit KeyIdentity(const QKeyEvent& e)
        : type(e.type()), key(e.key()), modifiers(e.modifiers() & ~ownModifier(e.key())), scanCode(e.nativeScanCode()),
          virtualKey(e.nativeVirtualKey()), nativeModifiers(e.nativeModifiers()), text(e.text()),
          autoRepeat(e.isAutoRepeat()), count(e.count()) {}
    bool operator==(const KeyIdentity&) const = default;

private:
    // A modifier key's event gives its modifiers with its own flipped, so the copy made from
    // them gives them flipped back.
    static Qt::KeyboardModifiers ownModifier(int key) {
        switch (key) {
        case Qt::Key_Shift: return Qt::ShiftModifier;
        case Qt::Key_Control: return Qt::ControlModifier;
        case Qt::Key_Alt: return Qt::AltModifier;
        case Qt::Key_Meta: return Qt::MetaModifier;
        default: return Qt::NoModifier;
        }
    }
};

struct HeldKey {
    KeyIdentity identity;
    KeyClock::time_point pressed;
};

// The key being delivered, from where it entered the application to the widgets it reaches.
struct Passing {
    const QEvent* event = nullptr;
    KeyClock::time_point pressed;
    bool reachedWidget = false;
};

struct KeyTimes {
    // Keys from the window system that no widget got, oldest first: held by a filter. The
    // bridge hands its copies on in the order it took the keys, and drops those the screen
    // reader kept, so a copy is the first held key like it; those before it were kept.
    std::deque<HeldKey> held;
    Passing passing;

    // A filter that holds keys and hands on none would fill this.
    static constexpr std::size_t heldLimit = 64;

    std::optional<KeyClock::time_point> takeHeld(const KeyIdentity& identity) {
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->identity == identity) {
                const KeyClock::time_point pressed = it->pressed;
                held.erase(held.begin(), it + 1);
                return pressed;
            }
        return std::nullopt;
    }
};

KeyTimes& keyTimes() {
    static KeyTimes times;
    return times;
}

bool isKey(const QEvent* event) { return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease; }

}  // namespace

KeyTimedApplication::KeyTimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KeyTimedApplication::notify(QObject* receiver, QEvent* event) {
    KeyTimes& times = keyTimes();
    if (!isKey(event) || !receiver) return QApplication::notify(receiver, event);
    // Passed on from its window to the focus, or up to a parent: timed where it entered.
    if (event == times.passing.event) {
        times.passing.reachedWidget = times.passing.reachedWidget || receiver->isWidgetType();
        return QApplication::notify(receiver, event);
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const KeyClock::time_point now = KeyClock::now();
    const bool fromWindowSystem = event->spontaneous() && !receiver->isWidgetType();
    KeyClock::time_point pressed = now;
    if (!event->spontaneous())
        if (const auto heldSince = times.takeHeld(KeyIdentity(key))) pressed = *heldSince;
    const Passing outer = times.passing;
    times.passing = {event, pressed, receiver->isWidgetType()};
    const bool result = QApplication::notify(receiver, event);
    const bool reachedWidget = times.passing.reachedWidget;
    times.passing = outer;
    if (fromWindowSystem && !reachedWidget) {
        if (times.held.size() == KeyTimes::heldLimit) times.held.pop_front();
        times.held.push_back({KeyIdentity(key), now});
    }
    return result;
}

KeyClock::time_point pressedAt(const QKeyEvent* event) {
    const Passing& passing = keyTimes().passing;
    return event && event == passing.event ? passing.pressed : KeyClock::now();
}

namespace {

class EarlyKeys : public QObject {
public:
    EarlyKeys(QWidget* within, std::function<bool(QWidget*, KeyClock::time_point)> tooEarly)
        : QObject(within), within_(within), tooEarly_(std::move(tooEarly)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isKey(event) || !watched->isWidgetType()) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Space) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != within_ && !within_->isAncestorOf(widget)) return false;
        const KeyClock::time_point pressed = pressedAt(key);
        if (!tooEarly_(widget, pressed)) return false;
        if (event->type() == QEvent::KeyPress)
            qCInfo(lcApp).noquote()
                << QKeySequence(key->key()).toString() << "pressed"
                << std::chrono::duration_cast<std::chrono::milliseconds>(KeyClock::now() - pressed).count()
                << "ms before it arrived, before" << within_->objectName() << "could take it: dropped";
        return true;
    }

private:
    QWidget* within_;
    std::function<bool(QWidget*, KeyClock::time_point)> tooEarly_;
};

}  // namespace

void dropKeysPressed(QWidget* within, std::function<bool(QWidget*, KeyClock::time_point)> tooEarly) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new EarlyKeys(within, std::move(tooEarly)));
}

}  // namespace quorvane::ui
