#pragma once

#include "tessellon/model/failure_kind.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tessellon {

// Where an entry stands; every number counts from 0. A folder location always
// addresses an app inside a folder standing on a home page.
class EntryLocation {
public:
    enum class Kind { dock = 0, page = 1, folder = 2 };

    static EntryLocation dock(std::int64_t index) { return EntryLocation(Kind::dock, 0, 0, 0, index); }
    static EntryLocation page(std::int64_t page, std::int64_t index) {
        return EntryLocation(Kind::page, page, 0, 0, index);
    }
    static EntryLocation folder(std::int64_t page, std::int64_t entry, std::int64_t folderPage, std::int64_t index) {
        return EntryLocation(Kind::folder, page, entry, folderPage, index);
    }

    Kind kind() const { return kind_; }
    bool isDock() const { return kind_ == Kind::dock; }
    bool isPage() const { return kind_ == Kind::page; }
    bool isFolder() const { return kind_ == Kind::folder; }

    // The home page (page and folder locations; 0 for the dock).
    std::int64_t page() const { return page_; }
    // The folder's position on its page (folder locations only; 0 otherwise).
    std::int64_t entry() const { return entry_; }
    // The folder's interior page (folder locations only; 0 otherwise).
    std::int64_t folderPage() const { return folderPage_; }
    // Position in the dock, on the page, or on the folder's interior page.
    std::int64_t index() const { return index_; }

    // "dock[i]", "pages[p][i]" or "pages[p][e].page[fp][i]".
    std::string description() const;

    // Kind ordinal, then the fields in order.
    std::size_t hash() const;

    friend bool operator==(const EntryLocation&, const EntryLocation&) = default;

private:
    EntryLocation(Kind kind, std::int64_t page, std::int64_t entry, std::int64_t folderPage, std::int64_t index)
        : kind_(kind), page_(page), entry_(entry), folderPage_(folderPage), index_(index) {}

    Kind kind_;
    std::int64_t page_;
    std::int64_t entry_;
    std::int64_t folderPage_;
    std::int64_t index_;
};

// Why an edit was refused; the layout is then exactly as it was.
class EditError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind {
        invalidLocation,
        notAnApp,
        notAFolder,
        notAWidget,
        unknownGridSize,
        dockAppsOnly,
        folderAppsOnly,
        emptyFolderName,
        controlInFolderName,
    };

    // "no entry at " + text; the text is a location's form or the caller's own.
    static EditError invalidLocation(std::string text) { return EditError(Kind::invalidLocation, std::move(text)); }
    static EditError notAnApp(std::string location) { return EditError(Kind::notAnApp, std::move(location)); }
    static EditError notAFolder(std::string location) { return EditError(Kind::notAFolder, std::move(location)); }
    static EditError notAWidget(std::string location) { return EditError(Kind::notAWidget, std::move(location)); }
    static EditError unknownGridSize(std::string size) { return EditError(Kind::unknownGridSize, std::move(size)); }
    static EditError dockAppsOnly() { return EditError(Kind::dockAppsOnly, {}); }
    static EditError folderAppsOnly() { return EditError(Kind::folderAppsOnly, {}); }
    static EditError emptyFolderName() { return EditError(Kind::emptyFolderName, {}); }
    // The payload is the folder's location; `code` the control code as "U+001B".
    static EditError controlInFolderName(std::string location, const std::string& code) {
        EditError error(Kind::controlInFolderName, std::move(location));
        error.text_ =
            "the folder name for " + error.payload_ + " holds the control character " + code + "; names hold none";
        return error;
    }

    Kind kind() const { return kind_; }
    // The location text or requested size; empty for the cases without one.
    const std::string& payload() const { return payload_; }

    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // The edit asked for is refused; the layout is as it was.
    FailureKind failureKind() const noexcept override { return FailureKind::invalidArgument; }

    friend bool operator==(const EditError& a, const EditError& b) { return a.kind_ == b.kind_ && a.text_ == b.text_; }

private:
    EditError(Kind kind, std::string payload);

    Kind kind_;
    std::string payload_;
    std::string text_;
};

struct EntryLocationHash {
    std::size_t operator()(const EntryLocation& location) const { return location.hash(); }
};

} // namespace tessellon

template <>
struct std::hash<tessellon::EntryLocation> {
    std::size_t operator()(const tessellon::EntryLocation& location) const { return location.hash(); }
};
