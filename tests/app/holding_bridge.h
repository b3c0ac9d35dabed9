// What Qt's accessibility bridge does with keys while a screen reader listens: it holds each key
// from the window system until the reader answers, then hands on a copy without its time, or
// nothing for a key the reader kept.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

namespace quorvane::testing {

class HoldingBridge : public QObject {
public:
    HoldingBridge() { QCoreApplication::instance()->installEventFilter(this); }
    ~HoldingBridge() override {
        for (const auto& held : held_) delete held.second;
    }
    HoldingBridge(const HoldingBridge&) = delete;
    HoldingBridge& operator=(const HoldingBridge&) = delete;

    std::size_t holding() const { return held_.size(); }
    // Hands on every key held, in order, but those at `keptByReader` (their places among them).
    void handOn(const std::set<std::size_t>& keptByReader = {}) {
        for (std::size_t i = 0; i < held_.size(); ++i) {
            if (keptByReader.count(i)) delete held_[i].second;
            else QCoreApplication::postEvent(held_[i].first, held_[i].second);
        }
        held_.clear();
        QCoreApplication::processEvents();
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!event->spontaneous() || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        held_.emplace_back(target, new QKeyEvent(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                                                 key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                                 key->isAutoRepeat(), key->count()));
        return true;
    }

private:
    std::vector<std::pair<QObject*, QKeyEvent*>> held_;
};

}  // namespace quorvane::testing
