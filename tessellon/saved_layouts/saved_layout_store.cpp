/*
 * Manages a folder of saved-layout records, one "<ID>.qvlayout" file each, and offers save, copy,
 * list, load, recheck, rename and remove over it. Each operation that touches records first takes
 * a FolderLock on the root, then reads through read or readEntries, which decode each file by the
 * saved_layout_rules rules. Writes go through persist, which stages the encoded record under a
 * hidden ".<UUID>.tmp" name, verifies it and renames it into place. Names must be unique per
 * source device by their uniqueness key, and this is checked under the same lock as the write that
 * follows.
 */
#include "tessellon/saved_layouts/saved_layout_store.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

namespace tessellon {

namespace fs = std::filesystem;
using namespace saved_layout_rules;

namespace {

// A SavedLayoutError gives its own description; any other exception gives its what() text.
std::string describe(const std::exception& error) {
    if (auto* own = dynamic_cast<const SavedLayoutError*>(&error)) return own->description();
    return error.what();
}

// A record read from the folder: bytes that do not decode are the file's fault, not the
// program's, and say so as the listing does.
SavedLayout storedRecord(const Bytes& bytes, const std::string& filename) {
    // Only these three decoding failures become invalidRecord. File-system errors, and a
    // SavedLayoutError raised by decode, pass through unchanged.
    try {
        return decode(bytes, filename);
    } catch (const PlistSerializationError& error) {
        // The message goes through repairUtf8 so the description stays well-formed UTF-8 whatever
        // the file held.
        throw SavedLayoutError::invalidRecord(text::repairUtf8(describe(error)));
    } catch (const RecordDecodingError& error) {
        throw SavedLayoutError::invalidRecord(text::repairUtf8(describe(error)));
    } catch (const CodecError& error) {
        throw SavedLayoutError::invalidRecord(text::repairUtf8(describe(error)));
    }
}

std::string tooLongForARecord(const fileio::FileTooLargeError& error) {
    return "the file is " + std::to_string(error.size()) + " bytes, more than any saved layout holds";
}

// Trims first and validates the trimmed form, so "  Home  " is stored as "Home" and a name made
// only of spaces fails as invalidName.
std::string preparedName(const std::string& name) {
    std::string result = trimmed(name);
    if (!isValidName(result)) throw SavedLayoutError::invalidName();
    return result;
}

// Every available entry first, newest created first (ties: greater id text
// first); then unavailable files by name.
// ".<UUID>.tmp", the name a record is staged under before it takes its own.
bool isStagedName(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    // At least one character must sit between the leading dot and ".tmp", so ".tmp" and "..tmp"
    // are rejected here.
    if (name.size() <= 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return false;
    const std::string_view middle = name.substr(1, name.size() - 1 - suffix.size());
    const auto id = Uuid::parse(middle);
    // The middle must be exactly the text uuidString() prints, so only names that persist makes
    // are swept. A name like ".notes.tmp" fails to parse and is kept.
    return id && id->uuidString() == middle;
}

// Two available records created at the same moment fall back to comparing id text in descending
// order. An available entry always comes before an unavailable one, and two unavailable files
// compare by file name through text::less.
bool listedBefore(const SavedLayoutEntry& a, const SavedLayoutEntry& b) {
    const SavedLayout* la = a.layout();
    const SavedLayout* lb = b.layout();
    if (la && lb) {
        if (la->createdAt != lb->createdAt) return la->createdAt > lb->createdAt;
        return la->id.uuidString() > lb->id.uuidString();
    }
    if (la || lb) return la != nullptr;
    return text::less(a.unavailableFile()->url.filename().string(), b.unavailableFile()->url.filename().string());
}

} // namespace

// With no root given, the data folder's "SavedLayouts" is used, and staged files are written by
// fileio::writeNewFile.
SavedLayoutStore::SavedLayoutStore(std::optional<fs::path> root)
    : SavedLayoutStore(root ? std::move(*root) : defaultRoot(), [](const Bytes& bytes, const fs::path& destination) {
          fileio::writeNewFile(destination, bytes);
      }) {}

// The stage writer is the one step of persist that can be replaced; persist still reads its output
// back and compares it.
SavedLayoutStore::SavedLayoutStore(fs::path root, StageWriter stageWriter)
    : root_(std::move(root)), stageWriter_(std::move(stageWriter)) {}

fs::path SavedLayoutStore::defaultRoot() { return fileio::dataFolder() / "SavedLayouts"; }

// Gives the same name as SavedLayout::filename, so decode's identity check passes for files
// written here.
fs::path SavedLayoutStore::recordPath(const Uuid& id) const { return root_ / (id.uuidString() + ".qvlayout"); }

SavedLayout SavedLayoutStore::save(const PlistValue& layout, const std::string& name, const SavedLayoutSource& source,
                                   Date capturedAt, Date date) const {
    const std::string trimmedName = preparedName(name);
    // Decoded only to refuse a layout that does not read before anything is written; the result is
    // not kept.
    LayoutCodec::decode(layout);
    SavedLayout record;
    record.name = trimmedName;
    record.createdAt = date;
    record.updatedAt = date;
    record.capturedAt = capturedAt;
    // Bounded here so the stored source matches what readSource returns after its own bounded()
    // call.
    record.source = source.bounded();
    record.capture = SavedLayoutCapture::deviceRead();
    record.payload = layout.plistData(PlistFormat::binary);
    return create(std::move(record));
}

SavedLayout SavedLayoutStore::copy(const Snapshot& snapshot, const SnapshotStore& from, const std::string& name,
                                   const SavedLayoutSource& source, Date date) const {
    // A source that names another device is refused before the snapshot is read.
    if (source.udid != snapshot.udid)
        throw SavedLayoutError::invalidRecord("Source identity does not match the snapshot.");
    const PlistValue state = SnapshotStore::read(snapshot);

    std::optional<SnapshotProvenance> provenance;
    // Provenance comes from the listing entry with the same URL, and the loop stops at the first
    // such match. If none matches, or its record does not read, the copy is saved without
    // provenance.
    for (const Snapshot& listed : from.listed(snapshot.udid)) {
        if (listed.url != snapshot.url) continue;
        if (const Snapshot read = SnapshotStore::readRecord(listed); read.record) provenance = read.record->provenance;
        break;
    }

    SavedLayout record;
    record.capture = SavedLayoutCapture::snapshot(snapshot.filename(), snapshot.date, std::move(provenance));
    record.name = preparedName(name);
    (void)SnapshotStore::decode(snapshot, state);
    // The payload is the state as read, re-encoded in binary form after SnapshotStore::decode has
    // accepted it.
    record.payload = state.plistData(PlistFormat::binary);
    record.createdAt = date;
    record.updatedAt = date;
    // capturedAt is the snapshot's own date, while createdAt is the time the copy is made.
    record.capturedAt = snapshot.date;
    record.source = source.bounded();
    return create(std::move(record));
}

// Identity, revision, version and checksum are always set here, overwriting whatever the caller
// put in the record.
SavedLayout SavedLayoutStore::create(SavedLayout record) const {
    record.version = SavedLayout::currentVersion;
    record.id = Uuid::random();
    record.revision = Uuid::random();
    record.payloadChecksum = checksum(record.payload);

    // The folder must exist before it can be locked. The uniqueness and id checks run after the
    // lock is taken, together with the write.
    fileio::makeFolders(root_);
    fileio::FolderLock lock(root_);
    requireUnique(record.name, record.source.udid, std::nullopt);
    // A fresh random id that already names a file is refused instead of overwriting that file.
    if (fileio::entryExists(recordPath(record.id)))
        throw SavedLayoutError::invalidRecord("Generated identity already exists.");
    persist(record);
    return record;
}

std::vector<SavedLayoutEntry> SavedLayoutStore::list() const {
    // Not made yet is an empty library; a folder that cannot be made is an error, not "none".
    if (fileio::entryMissing(root_)) return {};
    fileio::FolderLock lock(root_);
    return readEntries();
}

// Returns only available records from that device, in the order list() gives; unavailable files
// are dropped.
std::vector<SavedLayout> SavedLayoutStore::list(const std::string& udid) const {
    std::vector<SavedLayout> result;
    for (const SavedLayoutEntry& entry : list())
        if (const SavedLayout* layout = entry.layout(); layout && layout->source.udid == udid)
            result.push_back(*layout);
    return result;
}

SavedLayout SavedLayoutStore::load(const Uuid& id, const std::optional<Uuid>& expectedRevision) const {
    // A missing folder means no record can exist, so it is reported as notFound rather than
    // created.
    if (!fileio::entryExists(root_)) throw SavedLayoutError::notFound(id);
    fileio::FolderLock lock(root_);
    return read(id, expectedRevision);
}

SavedLayoutRecheck SavedLayoutStore::recheck(const Uuid& id, const Uuid& plannedRevision,
                                             const std::string& plannedChecksum) const {
    // load already throws staleRevision if the revision has moved. changed is true only when the
    // revision still matches but the payload checksum differs from the planned one.
    SavedLayout current = load(id, plannedRevision);
    const bool changed = current.payloadChecksum != plannedChecksum;
    return SavedLayoutRecheck{std::move(current), changed};
}

SavedLayout SavedLayoutStore::rename(const Uuid& id, const Uuid& expectedRevision, const std::string& name,
                                     Date date) const {
    // The name is checked before the folder is touched, so an invalid name fails even for an id
    // that does not exist.
    const std::string trimmedName = preparedName(name);
    if (!fileio::entryExists(root_)) throw SavedLayoutError::notFound(id);
    fileio::FolderLock lock(root_);
    const SavedLayout current = read(id, expectedRevision);
    // The record itself is excluded, so renaming "Work" to "work" does not clash with itself.
    // Another record of the same device with that key still clashes.
    requireUnique(trimmedName, current.source.udid, current.id);
    // A canonically equal name writes nothing and keeps the revision. A case-only change such as
    // "Work" to "work" is not canonically equal, so it is written.
    if (canonicallyEqual(trimmedName, current.name)) return current;
    SavedLayout renamed = current;
    renamed.revision = Uuid::random();
    renamed.name = trimmedName;
    renamed.updatedAt = date;
    persist(renamed);
    return renamed;
}

void SavedLayoutStore::remove(const Uuid& id, const Uuid& expectedRevision) const {
    if (!fileio::entryExists(root_)) throw SavedLayoutError::notFound(id);
    fileio::FolderLock lock(root_);
    // Read only to confirm that the record exists and that its revision matches before deleting.
    read(id, expectedRevision);
    const fs::path file = recordPath(id);
    fileio::removeFile(file);
    // The removal is verified and the folder synced before returning.
    if (fileio::entryExists(file)) throw SavedLayoutError::invalidRecord("Deleted record is still on disk.");
    fileio::syncFolder(root_);
}

namespace {

// A record's file as stored; a missing one is a record that is not there, and one longer
// than any record is not read.
Bytes recordBytes(const fs::path& file, const Uuid& id) {
    try {
        // readFile stops at maximumRecordBytes and throws FileTooLargeError for anything larger.
        return fileio::readFile(file, SavedLayoutStore::maximumRecordBytes);
    } catch (const fileio::FileTooLargeError& error) {
        throw SavedLayoutError::invalidRecord(tooLongForARecord(error));
    } catch (const std::system_error& error) {
        // Only a missing file becomes notFound; other I/O errors propagate unchanged.
        if (fileio::isNoSuchFile(error)) throw SavedLayoutError::notFound(id);
        throw;
    }
}

} // namespace

std::optional<fs::path> SavedLayoutStore::removeUnreadable(const Uuid& id) const {
    if (!fileio::entryExists(root_)) throw SavedLayoutError::notFound(id);
    fileio::FolderLock lock(root_);
    const fs::path file = recordPath(id);
    std::optional<Bytes> bytes;
    try {
        bytes = recordBytes(file, id);
    } catch (const SavedLayoutError& error) {
        // notFound and every other kind are rethrown. Only invalidRecord, which recordBytes raises
        // for an oversize file, leaves bytes empty and falls through to removal.
        if (error.kind() != SavedLayoutError::Kind::invalidRecord) throw;
        // Longer than any record: as unreadable as one that does not decode.
    }
    if (bytes) {
        try {
            // A record that decodes is kept and nullopt is returned, so only an undecodable or
            // oversize file is deleted.
            storedRecord(*bytes, file.filename().string());
            return std::nullopt;
        } catch (const std::system_error&) {
            throw;
        } catch (...) {
            // What the listing shows as unavailable: it goes by its identifier alone.
        }
    }
    fileio::removeFile(file);
    if (fileio::entryExists(file)) throw SavedLayoutError::invalidRecord("Deleted record is still on disk.");
    fileio::syncFolder(root_);
    return file;
}

std::vector<SavedLayoutEntry> SavedLayoutStore::readEntries() const {
    std::vector<SavedLayoutEntry> entries;
    for (const std::string& name : fileio::listNames(root_)) {
        // Only ".qvlayout" files count, so staged ".<UUID>.tmp" files never appear in the listing.
        if (fileio::pathExtension(name) != "qvlayout") continue;
        const fs::path file = root_ / name;
        try {
            entries.push_back(SavedLayoutEntry::available(decode(fileio::readFile(file, maximumRecordBytes), name)));
        } catch (const fileio::FileTooLargeError& error) {
            entries.push_back(SavedLayoutEntry::unavailable(file, tooLongForARecord(error)));
        } catch (const std::exception& error) {
            entries.push_back(SavedLayoutEntry::unavailable(file, text::repairUtf8(describe(error))));
        }
    }
    // stable_sort keeps folder order for entries that listedBefore ranks as equal.
    std::stable_sort(entries.begin(), entries.end(), listedBefore);
    return entries;
}

SavedLayout SavedLayoutStore::read(const Uuid& id, const std::optional<Uuid>& expectedRevision) const {
    const fs::path file = recordPath(id);
    const Bytes bytes = recordBytes(file, id);
    SavedLayout record = storedRecord(bytes, file.filename().string());
    // With no expected revision, any revision is accepted.
    if (expectedRevision && *expectedRevision != record.revision) throw SavedLayoutError::staleRevision(id);
    return record;
}

void SavedLayoutStore::requireUnique(const std::string& name, const std::string& udid,
                                     const std::optional<Uuid>& excluding) const {
    const std::string key = uniquenessKey(name);
    // Reads every record under the caller's lock. Unavailable files and records from other devices
    // are ignored, so a name may repeat across devices.
    for (const SavedLayoutEntry& entry : readEntries()) {
        const SavedLayout* record = entry.layout();
        if (!record || record->source.udid != udid) continue;
        if (excluding && record->id == *excluding) continue;
        // For example, "Work" and "WORK" share a key and so clash for the same udid.
        if (uniquenessKey(record->name) == key) throw SavedLayoutError::duplicateName(name);
    }
}

void SavedLayoutStore::persist(const SavedLayout& record) const {
    // Encoding happens before any staged file is made, so an encoding failure leaves nothing on
    // disk.
    const Bytes encoded = record.encode();
    const fs::path finalFile = recordPath(record.id);
    // Left by writers killed mid-save; a minute is far longer than any save takes.
    fileio::removeStaleTemporaries(root_, std::chrono::minutes(1), isStagedName);
    // Each save gets a fresh random name of the form that isStagedName recognizes for the sweep
    // above.
    const fs::path staged = root_ / ("." + Uuid::random().uuidString() + ".tmp");
    // Removes the staged file whenever persist exits, including after the rename, when the file no
    // longer exists. Errors derived from std::exception are swallowed.
    struct StagedFileRemover {
        const fs::path& path;
        ~StagedFileRemover() {
            try {
                fileio::removeFile(path);
            } catch (const std::exception&) {
                // Renamed into place, or never written; a stale one is swept by a later save.
            }
        }
    } remover{staged};

    stageWriter_(encoded, staged);
    // Before the rename, the staged bytes are read back, and the encoding is decoded and compared
    // to the record. A file that would not read back identically therefore never replaces the
    // record.
    if (fileio::readFile(staged) != encoded)
        throw SavedLayoutError::invalidRecord("Staged data did not read back identically.");
    const SavedLayout decoded = decode(encoded, finalFile.filename().string());
    if (!(decoded == record)) throw SavedLayoutError::invalidRecord("Encoded record did not round-trip identically.");
    fileio::renameFile(staged, finalFile);
    fileio::syncFolder(root_);
    // The renamed file is read once more after the folder sync and compared to the encoded bytes.
    if (fileio::readFile(finalFile) != encoded)
        throw SavedLayoutError::invalidRecord("Saved data did not read back identically.");
}

} // namespace tessellon
