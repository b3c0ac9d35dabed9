#pragma once

// What is known of a device's home screen right now, as the write history compares its newest
// write with it. Produced by the application model's reader, read by the history's model, texts
// and rows.

#include "tessellon/model/layout.h"

#include <string>
#include <utility>
#include <variant>

namespace quorvane {

class CurrentLayout {
public:
    // Why there is no fresh layout.
    class Unavailable {
    public:
        enum class Kind { editorBusy, readFailed, notConnected };

        // The editing session for this device was busy; the text is its busy message.
        static Unavailable editorBusy(std::string activity) { return Unavailable(Kind::editorBusy, std::move(activity)); }
        // The device was read and the read failed; the text is the failure's.
        static Unavailable readFailed(std::string reason) { return Unavailable(Kind::readFailed, std::move(reason)); }
        // The device was not asked.
        static Unavailable notConnected() { return Unavailable(Kind::notConnected, {}); }

        Kind kind() const { return kind_; }
        // The busy message or the failure's text; empty for notConnected.
        const std::string& text() const { return text_; }

        friend bool operator==(const Unavailable&, const Unavailable&) = default;

    private:
        Unavailable(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
        Kind kind_;
        std::string text_;
    };

    static CurrentLayout fresh(tessellon::HomeScreenLayout layout) { return CurrentLayout(std::move(layout)); }
    static CurrentLayout unavailable(Unavailable why) { return CurrentLayout(std::move(why)); }

    bool isFresh() const { return std::holds_alternative<tessellon::HomeScreenLayout>(value_); }
    // The layout read; only for a fresh value.
    const tessellon::HomeScreenLayout* layout() const { return std::get_if<tessellon::HomeScreenLayout>(&value_); }
    // Why there is none; only for an unavailable value.
    const Unavailable* reason() const { return std::get_if<Unavailable>(&value_); }

    friend bool operator==(const CurrentLayout&, const CurrentLayout&) = default;

private:
    explicit CurrentLayout(tessellon::HomeScreenLayout layout) : value_(std::move(layout)) {}
    explicit CurrentLayout(Unavailable why) : value_(std::move(why)) {}
    std::variant<tessellon::HomeScreenLayout, Unavailable> value_;
};

}  // namespace quorvane
