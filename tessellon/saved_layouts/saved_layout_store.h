#pragma once

#include "tessellon/model/date.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {

// A saved layout read again just before it is written.
struct SavedLayoutRecheck {
    // The record as stored now.
    SavedLayout current;
    // Its payload no longer has the checksum the plan was made from.
    bool payloadChanged = false;
};

// The library of saved layouts: one flat folder of "<ID>.qvlayout" files shared
// by both programs. Every operation that touches the folder holds an exclusive
// flock on it for its whole duration, reads included. Holds no state beyond its
// folder and stage writer, so one object may serve several threads.
//
// Errors: SavedLayoutError for the library's own refusals; std::system_error for
// file and lock failures; DataFolderError for a link, a non-file or another user's folder
// or file in the data folder; property-list, decoding and codec errors unchanged.
class SavedLayoutStore {
public:
    // Writes bytes to a new file at the destination; must not overwrite.
    using StageWriter = std::function<void(const Bytes& bytes, const std::filesystem::path& destination)>;

    // No record is longer: one holds a single icon state, as long as a snapshot at most,
    // and a few short texts about it.
    static constexpr std::uintmax_t maximumRecordBytes =
        SnapshotStore::maximumSnapshotBytes + (std::uintmax_t{1} << 20);

    explicit SavedLayoutStore(std::optional<std::filesystem::path> root = std::nullopt);
    SavedLayoutStore(std::filesystem::path root, StageWriter stageWriter);

    // "SavedLayouts" in fileio::dataFolder(), which guards that data folder from then on.
    static std::filesystem::path defaultRoot();

    const std::filesystem::path& root() const { return root_; }

    SavedLayout save(const PlistValue& layout, const std::string& name, const SavedLayoutSource& source,
                     Date capturedAt, Date date) const;
    SavedLayout copy(const Snapshot& snapshot, const SnapshotStore& from, const std::string& name,
                     const SavedLayoutSource& source, Date date) const;
    std::vector<SavedLayoutEntry> list() const;
    std::vector<SavedLayout> list(const std::string& udid) const;
    SavedLayout load(const Uuid& id, const std::optional<Uuid>& expectedRevision = std::nullopt) const;
    SavedLayout rename(const Uuid& id, const Uuid& expectedRevision, const std::string& name, Date date) const;
    void remove(const Uuid& id, const Uuid& expectedRevision) const;
    // Removes the record of `id` when its file cannot be read as one (it has no revision to
    // give) and returns that file; nothing when the record reads, which goes by remove().
    std::optional<std::filesystem::path> removeUnreadable(const Uuid& id) const;
    // Reads the record a plan was made from again, at the revision the plan saw: another
    // program may have renamed, replaced or deleted it meanwhile. Throws SavedLayoutError
    // (staleRevision, notFound, ...) when that revision no longer loads.
    SavedLayoutRecheck recheck(const Uuid& id, const Uuid& plannedRevision, const std::string& plannedChecksum) const;

private:
    std::vector<SavedLayoutEntry> readEntries() const;
    SavedLayout read(const Uuid& id, const std::optional<Uuid>& expectedRevision) const;
    void requireUnique(const std::string& name, const std::string& udid, const std::optional<Uuid>& excluding) const;
    void persist(const SavedLayout& record) const;
    SavedLayout create(SavedLayout record) const;
    std::filesystem::path recordPath(const Uuid& id) const;

    std::filesystem::path root_;
    StageWriter stageWriter_;
};

} // namespace tessellon
