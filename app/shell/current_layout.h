#pragma once

#include "tessellon/model/layout.h"

#include <QString>

#include <optional>

namespace quorvane {

// A device's present layout as the write history shows it: freshly read, or why not.
class CurrentLayout {
public:
    enum class Unavailable { editorBusy, readFailed, notConnected };

    static CurrentLayout fresh(tessellon::HomeScreenLayout layout) {
        CurrentLayout c;
        c.layout_ = std::move(layout);
        return c;
    }
    // The editor's busy message.
    static CurrentLayout editorBusy(QString message) {
        return CurrentLayout(Unavailable::editorBusy, std::move(message));
    }
    // The failure's text.
    static CurrentLayout readFailed(QString text) { return CurrentLayout(Unavailable::readFailed, std::move(text)); }
    static CurrentLayout notConnected() { return CurrentLayout(Unavailable::notConnected, {}); }

    bool isFresh() const { return layout_.has_value(); }
    // Present only when fresh.
    const std::optional<tessellon::HomeScreenLayout>& layout() const { return layout_; }
    // Meaningful only when not fresh.
    Unavailable unavailable() const { return unavailable_; }
    // The busy message or the failure's text; empty for notConnected and fresh.
    const QString& detail() const { return detail_; }

private:
    CurrentLayout() = default;
    CurrentLayout(Unavailable why, QString detail) : unavailable_(why), detail_(std::move(detail)) {}

    std::optional<tessellon::HomeScreenLayout> layout_;
    Unavailable unavailable_ = Unavailable::notConnected;
    QString detail_;
};

}  // namespace quorvane
