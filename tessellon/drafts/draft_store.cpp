/*
 * Keeps one draft per device as a binary property list directly under the root, named after the
 * snapshot store's folder name for the device. save either encodes the whole record itself or
 * writes the pieces a DraftWriter assembled. Either way it checks the size against the limit
 * before creating the root folder, then writes atomically. load checks the entry, reads it under
 * the same limit, parses it, and checks the version, the device identifier and the date before
 * decoding both layouts; each fault in shape becomes DraftError::unreadable. remove and setAside
 * act on the same path that file() gives.
 */
#include "tessellon/drafts/draft_store.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/drafts/draft_record.h"
#include "tessellon/drafts/draft_writer.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <system_error>

namespace tessellon {

namespace fs = std::filesystem;

namespace {

// A missing key makes the whole draft unreadable, with the key named, e.g. no "layout".
const PlistValue& member(const PlistValue& record, std::string_view key) {
    const PlistValue* value = record.find(std::string(key));
    if (!value) throw DraftError::unreadable("no \"" + std::string(key) + "\"");
    return *value;
}

// Codec failures become unreadable-draft errors prefixed with the key, so the message tells which
// of the two layouts failed.
HomeScreenLayout decodedLayout(const PlistValue& record, std::string_view key) {
    try {
        return LayoutCodec::decode(member(record, key));
    } catch (const CodecError& error) {
        throw DraftError::unreadable(std::string(key) + ": " + error.description());
    }
}

} // namespace

DraftStore::DraftStore(std::optional<fs::path> root, std::uintmax_t limit)
    : root_(root ? std::move(*root) : defaultRoot()), limit_(limit) {}

fs::path DraftStore::defaultRoot() { return fileio::dataFolder() / "Drafts"; }

fs::path DraftStore::file(const std::string& udid) const {
    // The snapshot store's folder name for the device, so one device is one name throughout.
    const fs::path folder = SnapshotStore(root_).deviceFolder(udid);
    // Only the last component of the snapshot folder is used, placed in root_ with ".plist" added;
    // a SnapshotError from deviceFolder propagates unchanged.
    return root_ / (folder.filename().string() + ".plist");
}

void DraftStore::save(const Draft& draft) const {
    const fs::path target = file(draft.udid);
    using namespace draft_record;
    const Bytes data = PlistValue::dict({{std::string(versionKey), PlistValue::integer(version)},
                                         {std::string(udidKey), PlistValue::string(draft.udid)},
                                         {std::string(savedAtKey), PlistValue::date(draft.savedAt)},
                                         {std::string(baselineKey), LayoutCodec::encode(draft.baseline)},
                                         {std::string(layoutKey), LayoutCodec::encode(draft.layout)}})
                           .plistData(PlistFormat::binary);
    // The limit is checked on the encoded bytes before any folder or file is touched, so a refused
    // draft leaves the previous file as it was.
    if (data.size() > limit_) throw DraftError::tooLarge(data.size(), limit_);
    fileio::makeFolders(root_);
    fileio::writeAtomically(target, data);
}

void DraftStore::save(const Draft& draft, DraftWriter& writer) const {
    const fs::path target = file(draft.udid);
    const std::span<const std::string_view> pieces = writer.write(draft);
    // The pieces stay valid only until the writer's next call, so they are written here before the
    // writer is used again.
    if (writer.size() > limit_) throw DraftError::tooLarge(writer.size(), limit_);
    fileio::makeFolders(root_);
    fileio::writeAtomically(target, pieces);
}

std::optional<Draft> DraftStore::load(const std::string& udid) const {
    const fs::path source = file(udid);
    std::error_code error;
    const auto status = fs::symlink_status(source, error);
    // symlink_status does not follow links, so a symbolic link fails the regular-file check below
    // instead of being read through. A missing entry, whether reported as an error or as a
    // non-existent status, means no draft; any other error is thrown.
    if (error || !fs::exists(status)) {
        if (!error || error == std::errc::no_such_file_or_directory) return std::nullopt;
        throw std::system_error(error, "cannot reach " + source.string());
    }
    if (!fs::is_regular_file(status)) throw DraftError::unreadable(source.string() + " is not a regular file");

    Bytes bytes;
    try {
        // The one read holds the limit, before a byte is read and while the draft grows.
        bytes = fileio::readFile(source, limit_);
    } catch (const fileio::FileTooLargeError& failure) {
        throw DraftError::tooLarge(failure.size(), limit_);
    } catch (const std::system_error& failure) {
        // Removed between the look and the read: a draft applied or discarded meanwhile.
        if (fileio::isNoSuchFile(failure)) return std::nullopt;
        throw;
    }
    PlistValue record;
    try {
        // This program writes each key once: a key twice is a file someone else made.
        record = PlistValue::fromPlistData(bytes, RepeatedPlistKeys::refused);
    } catch (const std::exception& failure) {
        throw DraftError::unreadable(failure.what());
    }
    if (!record.isDict()) throw DraftError::unreadable("not a dictionary");
    const std::int64_t* version = member(record, draft_record::versionKey).asInteger();
    // Only version 1 is accepted.
    if (!version || *version != draft_record::version) throw DraftError::unreadable("an unknown version");
    const std::string* recordedUDID = member(record, draft_record::udidKey).asString();
    // A file whose recorded identifier differs from the one asked for is refused, so a draft
    // copied between devices is never loaded.
    if (!recordedUDID || *recordedUDID != udid) throw DraftError::unreadable("it belongs to another device");
    const Date* savedAt = member(record, draft_record::savedAtKey).asDate();
    if (!savedAt) throw DraftError::unreadable("\"savedAt\" is not a date");
    return Draft{udid, *savedAt, decodedLayout(record, draft_record::baselineKey),
                 decodedLayout(record, draft_record::layoutKey)};
}

void DraftStore::remove(const std::string& udid) const {
    const fs::path target = file(udid);
    // The entry can still vanish between this check and the removal, so a "no such file" failure
    // there is ignored as well.
    if (!fileio::entryExists(target)) return;
    try {
        fileio::removeFile(target);
    } catch (const std::system_error& failure) {
        if (!fileio::isNoSuchFile(failure)) throw;
    }
}

fs::path DraftStore::setAside(const std::string& udid) const {
    const fs::path source = file(udid);
    const std::string name = source.filename().string() + ".unreadable";
    fs::path target = root_ / name;
    // With "X.plist.unreadable" and "X.plist.unreadable-2" present, the target becomes
    // "X.plist.unreadable-3".
    for (int n = 2; !fileio::entryMissing(target); ++n) target = root_ / (name + "-" + std::to_string(n));
    fileio::renameFile(source, target);
    return target;
}

} // namespace tessellon
