#pragma once

#include "tessellon/model/layout.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessellon {

// A place as a person counts it: every number starts at 1.
class ChangeLocation {
public:
    enum class Kind { dock = 0, page = 1, folder = 2 };

    static ChangeLocation dock(std::int64_t slot) { return ChangeLocation(Kind::dock, {}, 0, slot); }
    static ChangeLocation page(std::int64_t page, std::int64_t slot) {
        return ChangeLocation(Kind::page, {}, page, slot);
    }
    static ChangeLocation folder(std::string name, std::int64_t page, std::int64_t slot) {
        return ChangeLocation(Kind::folder, std::move(name), page, slot);
    }

    Kind kind() const { return kind_; }
    // The folder's display name (folder locations only; empty otherwise).
    const std::string& name() const { return name_; }
    // The home page, or the folder's interior page (0 for the dock).
    std::int64_t page() const { return page_; }
    std::int64_t slot() const { return slot_; }

    // "dock slot 2", "page 3 slot 14", "folder “Work” page 1 slot 5".
    std::string description() const;

    friend bool operator==(const ChangeLocation&, const ChangeLocation&) = default;

private:
    ChangeLocation(Kind kind, std::string name, std::int64_t page, std::int64_t slot)
        : kind_(kind), name_(std::move(name)), page_(page), slot_(slot) {}

    Kind kind_;
    std::string name_;
    std::int64_t page_;
    std::int64_t slot_;
};

// What a change is about.
class ChangeSubject {
public:
    enum class Kind { app = 0, widget = 1, folder = 2, unknown = 3 };

    static ChangeSubject app(std::string displayIdentifier, std::optional<std::string> name) {
        ChangeSubject s(Kind::app);
        s.text_ = std::move(displayIdentifier);
        s.name_ = std::move(name);
        return s;
    }
    static ChangeSubject widget(Widget widget) {
        ChangeSubject s(Kind::widget);
        s.widget_ = std::move(widget);
        return s;
    }
    static ChangeSubject folder(std::string name) {
        ChangeSubject s(Kind::folder);
        s.text_ = std::move(name);
        return s;
    }
    static ChangeSubject unknown() { return ChangeSubject(Kind::unknown); }

    Kind kind() const { return kind_; }
    // The app's display identifier (apps only; empty otherwise).
    const std::string& displayIdentifier() const { return kind_ == Kind::app ? text_ : empty(); }
    // The app's display name when the layout holds one (apps only).
    const std::optional<std::string>& name() const { return name_; }
    // The folder's display name (folders only; empty otherwise).
    const std::string& folderName() const { return kind_ == Kind::folder ? text_ : empty(); }
    // The whole widget record (widgets only).
    const std::optional<Widget>& widget() const { return widget_; }

    // The default name: the app's name or identifier, "folder “Name”",
    // "unrecognized entry", or a widget label such as "medium widget (com.example.weather)".
    std::string label() const;

    friend bool operator==(const ChangeSubject&, const ChangeSubject&) = default;

private:
    explicit ChangeSubject(Kind kind) : kind_(kind) {}
    static const std::string& empty();

    Kind kind_;
    std::string text_;
    std::optional<std::string> name_;
    std::optional<Widget> widget_;
};

// One readable change between two layouts, told as a fixed English sentence.
class LayoutChange {
public:
    enum class Kind {
        moved = 0,
        added = 1,
        removed = 2,
        folderCreated = 3,
        folderRemoved = 4,
        folderRenamed = 5,
        widgetResized = 6,
        modified = 7,
    };

    struct Moved {
        ChangeSubject subject;
        ChangeLocation from;
        ChangeLocation to;
        friend bool operator==(const Moved&, const Moved&) = default;
    };
    struct Added {
        ChangeSubject subject;
        ChangeLocation to;
        friend bool operator==(const Added&, const Added&) = default;
    };
    struct Removed {
        ChangeSubject subject;
        ChangeLocation from;
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    struct FolderCreated {
        std::string name;
        ChangeLocation at;
        std::vector<ChangeSubject> contents;
        friend bool operator==(const FolderCreated&, const FolderCreated&) = default;
    };
    struct FolderRemoved {
        std::string name;
        ChangeLocation from;
        friend bool operator==(const FolderRemoved&, const FolderRemoved&) = default;
    };
    struct FolderRenamed {
        std::string from;
        std::string to;
        ChangeLocation at;
        friend bool operator==(const FolderRenamed&, const FolderRenamed&) = default;
    };
    struct WidgetResized {
        Widget widget; // as it is after the change
        ChangeLocation at;
        std::string from;
        std::string to;
        friend bool operator==(const WidgetResized&, const WidgetResized&) = default;
    };
    struct Modified {
        ChangeSubject subject;
        ChangeLocation at;
        std::vector<std::string> keys;
        friend bool operator==(const Modified&, const Modified&) = default;
    };

    // The alternative index is the Kind.
    using Payload =
        std::variant<Moved, Added, Removed, FolderCreated, FolderRemoved, FolderRenamed, WidgetResized, Modified>;
    using Naming = std::function<std::string(const ChangeSubject&)>;

    LayoutChange(Payload payload) : payload_(std::move(payload)) {}

    static LayoutChange moved(ChangeSubject subject, ChangeLocation from, ChangeLocation to) {
        return LayoutChange(Moved{std::move(subject), std::move(from), std::move(to)});
    }
    static LayoutChange added(ChangeSubject subject, ChangeLocation to) {
        return LayoutChange(Added{std::move(subject), std::move(to)});
    }
    static LayoutChange removed(ChangeSubject subject, ChangeLocation from) {
        return LayoutChange(Removed{std::move(subject), std::move(from)});
    }
    static LayoutChange folderCreated(std::string name, ChangeLocation at, std::vector<ChangeSubject> contents) {
        return LayoutChange(FolderCreated{std::move(name), std::move(at), std::move(contents)});
    }
    static LayoutChange folderRemoved(std::string name, ChangeLocation from) {
        return LayoutChange(FolderRemoved{std::move(name), std::move(from)});
    }
    static LayoutChange folderRenamed(std::string from, std::string to, ChangeLocation at) {
        return LayoutChange(FolderRenamed{std::move(from), std::move(to), std::move(at)});
    }
    static LayoutChange widgetResized(Widget widget, ChangeLocation at, std::string from, std::string to) {
        return LayoutChange(WidgetResized{std::move(widget), std::move(at), std::move(from), std::move(to)});
    }
    static LayoutChange modified(ChangeSubject subject, ChangeLocation at, std::vector<std::string> keys) {
        return LayoutChange(Modified{std::move(subject), std::move(at), std::move(keys)});
    }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const { return payload_; }
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&payload_);
    }

    // The subject the change is about: for folder creations and removals the folder,
    // for a rename the folder under its new name, for a resize the widget.
    ChangeSubject subject() const;

    // The place the change is ordered by: `from` of moves, removals and folder
    // removals; `to` of additions; `at` otherwise.
    const ChangeLocation& referenceLocation() const;

    // The sentence, naming subjects with `naming` (called once per subject, once per
    // member of a created folder, never for folder removals and renames).
    std::string description(const Naming& naming) const;
    // The sentence with ChangeSubject::label: the form stored and sent to agents.
    std::string description() const;

    friend bool operator==(const LayoutChange&, const LayoutChange&) = default;

private:
    Payload payload_;
};

} // namespace tessellon
