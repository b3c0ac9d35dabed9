#pragma once

#include "tessellon/model/date.h"
#include "tessellon/model/failure_kind.h"
#include "tessellon/model/layout.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace tessellon {

class DraftWriter;

// A device's unapplied edits, kept aside so that they outlive the program that made them: the
// layout as it was read from the device (`baseline`) and the edited layout. Comparing a fresh
// read of the device with `baseline` tells another writer's change from the edits.
struct Draft {
    std::string udid;
    Date savedAt;
    HomeScreenLayout baseline;
    HomeScreenLayout layout;

    friend bool operator==(const Draft&, const Draft&) = default;
};

class DraftError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind { tooLarge, unreadable };

    static DraftError tooLarge(std::uintmax_t bytes, std::uintmax_t limit) {
        return DraftError(Kind::tooLarge, "the draft takes " + std::to_string(bytes) + " bytes, more than the " +
                                              std::to_string(limit) + " kept");
    }
    static DraftError unreadable(std::string problem) {
        return DraftError(Kind::unreadable, "the draft cannot be read: " + problem);
    }

    Kind kind() const { return kind_; }
    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // A draft is a file of the data folder, too large to keep there or not readable from it.
    FailureKind failureKind() const noexcept override { return FailureKind::dataFolderUnavailable; }

    friend bool operator==(const DraftError& a, const DraftError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    DraftError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

// One draft per device: <root>/<UDID>.plist, a binary property list written
// atomically, so a reader finds the previous draft or the next, never half of one. Only the
// desktop app writes drafts, one session per device at a time; no lock is taken. Immutable,
// may be shared between threads; every call blocks on the disk.
//
// Errors: std::system_error (file failures, with errno), DraftError, SnapshotError for a
// device identifier that names no file.
class DraftStore {
public:
    // The largest draft written or read: two layouts of the largest screens fit many times.
    static constexpr std::uintmax_t defaultLimit = std::uintmax_t{64} * 1024 * 1024;

    // Without a root: defaultRoot(). Touches no file.
    explicit DraftStore(std::optional<std::filesystem::path> root = std::nullopt, std::uintmax_t limit = defaultLimit);

    // "Drafts" in fileio::dataFolder(), which guards that data folder from then on.
    static std::filesystem::path defaultRoot();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path file(const std::string& udid) const;

    // Replaces the device's draft; a draft over the limit is refused and the previous one stays.
    void save(const Draft& draft) const;
    // The same through `writer`, which keeps what it wrote for the next save of the same
    // session's drafts. The file reads back as the same draft; it differs in how its objects
    // are laid out, and a page both layouts hold is stored once, so the limit meets it later.
    void save(const Draft& draft, DraftWriter& writer) const;
    // The device's draft; nothing when there is none.
    std::optional<Draft> load(const std::string& udid) const;
    // Removes the device's draft; nothing happens when there is none.
    void remove(const std::string& udid) const;
    // Gives the device's draft, one that cannot be read, a name of its own beside the drafts,
    // "<file>.unreadable" (then "-2", "-3"...), which load() never reads and no save replaces;
    // returns that name. Throws as a file failure when there is no draft to set aside.
    std::filesystem::path setAside(const std::string& udid) const;

private:
    std::filesystem::path root_;
    std::uintmax_t limit_;
};

} // namespace tessellon
