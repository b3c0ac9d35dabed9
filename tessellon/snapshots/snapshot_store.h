#pragma once

#include "tessellon/fileio/file_io.h"
#include "tessellon/model/date.h"
#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/snapshots/snapshot_provenance.h"
#include "tessellon/snapshots/write_lock.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

struct PersistedWriteReport;

// The per-device store of pre-write snapshots: <root>/<UDID>/<stamp>[-label][-n].plist
// with a "<name>.report.json" record sidecar beside each. Writers lock the device
// folder with flock; readers take no lock and rely on atomic renames. The object
// is immutable and may be shared between threads.
//
// Errors: std::system_error (file and lock failures, with errno), DataFolderError (a link,
// a non-file or another user's folder or file in the data folder), std::filesystem's error
// (a file where one of its folders belongs), PlistSerializationError (a state that cannot be
// written), SnapshotError (a snapshot file that cannot be read as one is `damaged`).
class SnapshotStore {
public:
    static constexpr std::int64_t minimumRetention = 20;
    // No snapshot is longer: one holds a single icon state, which a device sends in at most
    // 64 MiB, and its tree written out again takes at most twice that and its object table.
    static constexpr std::uintmax_t maximumSnapshotBytes = std::uintmax_t{256} << 20;
    // No report is longer: one holds the two icon states of a write (at most 64 MiB each on
    // the wire, as base64 text) and the sentences about them.
    static constexpr std::uintmax_t maximumReportBytes = std::uintmax_t{180} << 20;

    // Without a root: defaultRoot(). Retention below 20 is raised to 20. Touches no file.
    explicit SnapshotStore(std::optional<std::filesystem::path> root = std::nullopt,
                           std::int64_t retention = minimumRetention);

    // "Snapshots" in fileio::dataFolder(), which guards that data folder from then on.
    static std::filesystem::path defaultRoot();

    const std::filesystem::path& root() const { return root_; }
    std::int64_t retention() const { return retention_; }

    // Writes a snapshot under the device folder's lock, with its record sidecar
    // when a provenance is given (its write not sent yet, the device's name when known),
    // prunes, and returns it with its record re-read. Pruning keeps the `retention` last
    // taken (lastTaken's order) and the new one. The wait for the folder's lock ends when
    // `stop` is asked for (fileio::LockWaitStopped), with nothing saved.
    Snapshot save(const PlistValue& layout, const std::string& udid, const std::optional<std::string>& label, Date date,
                  const std::optional<SnapshotProvenance>& provenance,
                  const std::optional<std::string>& deviceName = std::nullopt, std::stop_token stop = {}) const;
    // The same for a state already written out: `data` is layout.plistData(PlistFormat::binary).
    Snapshot saveEncoded(const Bytes& data, const std::string& udid, const std::optional<std::string>& label, Date date,
                         const std::optional<SnapshotProvenance>& provenance,
                         const std::optional<std::string>& deviceName = std::nullopt, std::stop_token stop = {}) const;

    // Records how far the snapshot's write got, under the same lock. Throws as saveReport
    // does for a snapshot that is gone or has no usable record.
    void saveSendState(const Snapshot& snapshot, SendState state) const;

    // Attaches the persisted report to the snapshot's record, under the same lock. The
    // report's plan members may come rendered ahead (SnapshotRecord::renderPlanPart).
    void saveReport(const Snapshot& snapshot, PersistedWriteReport report,
                    const std::optional<std::string>& renderedPlanPart = std::nullopt) const;

    // Newest first; each with its record or record error, the snapshots themselves not read
    // (their damage is for a reader to find). No lock.
    std::vector<Snapshot> snapshots(const std::string& udid) const;
    // As listed, each with its damage (damageOf): each file is read as a restore reads it, so
    // a snapshot listed whole is one a restore takes. No lock.
    std::vector<Snapshot> checked(const std::string& udid) const;
    // The same as their file names give them, records not read: after writes on a large
    // screen each is megabytes. No lock.
    std::vector<Snapshot> listed(const std::string& udid) const;
    std::optional<Snapshot> latest(const std::string& udid) const;
    // The listing in the order the snapshots were taken, last first, records not read:
    // by the files' own times (each save's file is made later than every other), then as
    // listed. Unlike the names' dates, this holds for names dated ahead by a wrong clock.
    std::vector<Snapshot> lastTaken(const std::string& udid) const;
    // Reads and parses the snapshot file. No lock. A file that cannot be read as a
    // property list (empty, larger than any snapshot, neither a binary nor an XML property list,
    // a binary one cut short) or is not this user's regular file (a link, a pipe, a folder) is
    // SnapshotError::damaged, naming it.
    PlistValue load(const Snapshot& snapshot) const { return read(snapshot); }
    // The same without a store: what a snapshot holds does not depend on one.
    static PlistValue read(const Snapshot& snapshot);
    // read(), decoded into a layout; a state that is not an icon state is damaged as well.
    static HomeScreenLayout readLayout(const Snapshot& snapshot) { return decode(snapshot, read(snapshot)); }
    // The layout of a state read from the snapshot's file, damaged as readLayout says.
    static HomeScreenLayout decode(const Snapshot& snapshot, PlistValue state);
    // Why readLayout refuses the snapshot as damaged; nothing when it reads. Throws the other
    // failures of reading (a file gone, a folder above it refused).
    static std::optional<std::string> damageOf(const Snapshot& snapshot);
    // Why a snapshot whose read failed so cannot be restored, as a listing (checked) says it;
    // nothing when its file is gone.
    static std::optional<std::string> damageFrom(const std::exception& readFailure);
    // Names of the device folders, ascending: each a device identifier. No lock.
    std::vector<std::string> deviceIdentifiers() const;
    // The device's name as the last taken record that holds one gives it (lastTaken's order),
    // each record read only as far as that name. No lock; a record that cannot be read names
    // nothing.
    std::optional<std::string> recordedName(const std::string& udid) const;

    // The device folder of a UDID, named by the UDID itself; throws
    // SnapshotError::invalidDeviceIdentifier for one deviceIdentifierProblem refuses.
    std::filesystem::path deviceFolder(const std::string& udid) const;

    // The device's write lock: ".write-lock" in its folder, which is created when
    // missing. A writer holds it from its stale check through its read-back, so
    // writers to one device, in any process, take turns; the holder is recorded in
    // the file. Waits at most `waitSeconds`, or until `stop` (see lockForWriting), then throws
    // DeviceBusyError. Independent of the folder lock that save and saveReport take.
    fileio::FileLock lockDeviceForWriting(const std::string& udid, const WriteLockHolder& holder, double waitSeconds,
                                          const std::function<void()>& onWaiting = {}, std::stop_token stop = {}) const;
    // Who holds that lock now, as its record says (see recordedWriteLockHolder). No lock; never
    // throws.
    std::optional<WriteLockHolder> writeLockHolder(const std::string& udid) const;

    // Letters and numbers of any script, "-" and "." are kept; every other
    // user-perceived character becomes one "-".
    static std::string sanitize(std::string_view text);

    // "yyyyMMdd-HHmmss.SSS" in GMT (milliseconds truncated). Throws std::domain_error
    // for a date outside the years 0000 to 9999.
    static std::string stamp(Date date);
    // Strict inverse of stamp(); nothing for text that is not a valid stamp.
    static std::optional<Date> parseStamp(std::string_view text);

    // Reads the record sidecar into a copy of the snapshot; never throws.
    static Snapshot readRecord(const Snapshot& snapshot);

private:
    void prune(const std::string& udid, const std::string& keptFilename) const;
    static void writeRecord(const SnapshotRecord& record, const Snapshot& snapshot,
                            const std::optional<std::string>& renderedPlanPart = std::nullopt);
    static std::optional<Snapshot> parseName(const std::filesystem::path& file, const std::string& udid);

    std::filesystem::path root_;
    std::int64_t retention_;
};

} // namespace tessellon
