#include "tessellon/snapshots/snapshot_store.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/fileio/data_folder_error.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/fileio/on_failure.h"
#include "tessellon/text/text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace tessellon {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t referenceUnixMs = Date::referenceUnixSeconds * 1000;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z as Unix milliseconds.
constexpr std::int64_t firstStampMs = calendar::firstFourDigitYearSecond * 1000;
constexpr std::int64_t lastStampMs = calendar::lastFourDigitYearSecond * 1000 + 999;

bool allAsciiDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
    if (!allAsciiDigits(text)) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool keepsCharacter(UChar32 first) {
    return u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Newest first: (date, sequence, file name) descending; names in the standard
// text order, so a decomposed accent sorts like its composed form.
bool newerFirst(const Snapshot& a, const Snapshot& b) {
    if (a.date != b.date) return a.date > b.date;
    if (a.sequence != b.sequence) return a.sequence > b.sequence;
    return text::compare(a.filename(), b.filename()) > 0;
}

// The whole second of a file's last change; nothing when it cannot be read.
std::optional<std::int64_t> modifiedSecond(const fs::path& file) { return fileio::modifiedSecond(file); }

// Removes what a failed save left, the sidecar before its snapshot; what cannot be removed stays.
void removeQuietly(const fs::path& file) noexcept {
    try {
        fileio::removeFile(file);
    } catch (const std::exception&) {
        // It may never have been written.
    }
}

// The last 32 bytes of a binary property list: sizes, object count, top object and where
// the offset table starts, numbers big-endian.
constexpr std::size_t binaryTrailerBytes = 32;

std::uint64_t bigEndian(const Bytes& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

bool startsLikeXml(const Bytes& head) {
    std::size_t i = 0;
    if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    return i < head.size() && head[i] == '<';
}

// Whether a binary property list's trailer describes a file of this size.
bool trailerFits(const Bytes& tail, std::uintmax_t size) {
    if (tail.size() < binaryTrailerBytes || size < 8 + binaryTrailerBytes) return false;
    const std::size_t at = tail.size() - binaryTrailerBytes;
    const unsigned offsetSize = tail[at + 6];
    const unsigned referenceSize = tail[at + 7];
    const std::uint64_t objects = bigEndian(tail, at + 8);
    const std::uint64_t top = bigEndian(tail, at + 16);
    const std::uint64_t table = bigEndian(tail, at + 24);
    const std::uintmax_t tableEnd = size - binaryTrailerBytes;
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8) return false;
    if (objects == 0 || top >= objects || table < 8 || table > tableEnd) return false;
    return objects <= (tableEnd - table) / offsetSize;
}

// Why bytes cannot be a snapshot before they are parsed, in plainer words than the parser's: none,
// neither a binary nor an XML property list, or a binary one whose trailer does not describe it.
std::optional<std::string> shapeDamage(const Bytes& data) {
    if (data.empty()) return "the file is empty";
    static constexpr std::uint8_t magic[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    if (data.size() >= sizeof magic && std::equal(std::begin(magic), std::end(magic), data.begin())) {
        if (!trailerFits(data, data.size())) return "the file is cut short or its end is damaged";
        return std::nullopt;
    }
    if (startsLikeXml(data)) return std::nullopt;
    return "the file is not a property list";
}

std::string describeReportError(const std::exception& error) {
    if (auto* snapshotError = dynamic_cast<const SnapshotError*>(&error)) return snapshotError->description();
    return error.what();
}

} // namespace

std::pair<std::optional<std::string>, std::int64_t> Snapshot::splitUniquifier(
    const std::optional<std::string>& labelPart) {
    if (!labelPart || labelPart->empty()) return {std::nullopt, 0};
    if (auto whole = parseInt64(*labelPart)) return {std::nullopt, *whole};
    if (auto dash = labelPart->rfind('-'); dash != std::string::npos) {
        if (auto counter = parseInt64(std::string_view(*labelPart).substr(dash + 1)))
            return {labelPart->substr(0, dash), *counter};
    }
    return {*labelPart, 0};
}

SnapshotStore::SnapshotStore(std::optional<fs::path> root, std::int64_t retention)
    : root_(root ? std::move(*root) : defaultRoot()), retention_(std::max(retention, minimumRetention)) {}

fs::path SnapshotStore::defaultRoot() { return fileio::dataFolder() / "Snapshots"; }

std::string SnapshotStore::sanitize(std::string_view text) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) throw std::runtime_error("grapheme segmentation is unavailable");
    breaks->setText(unicode);
    std::string result;
    std::int32_t start = breaks->first();
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        const icu::UnicodeString cluster(unicode, start, end - start);
        if (keepsCharacter(cluster.char32At(0)) || cluster == u"-" || cluster == u".") {
            cluster.toUTF8String(result);
        } else {
            result += '-';
        }
    }
    return result;
}

std::string SnapshotStore::stamp(Date date) {
    const double milliseconds = date.secondsSinceReferenceDate * 1000.0;
    if (!std::isfinite(milliseconds) || milliseconds < double(firstStampMs - referenceUnixMs) ||
        milliseconds > double(lastStampMs - referenceUnixMs))
        throw std::domain_error("date cannot be written as a snapshot stamp");
    // Truncate, but a value a hair below a whole millisecond (decimal fractions
    // such as .089 are not exact in binary) counts as that millisecond.
    const double nearest = std::nearbyint(milliseconds);
    const double whole = std::fabs(milliseconds - nearest) <= 1e-3 ? nearest : std::floor(milliseconds);
    const std::int64_t unixMs = static_cast<std::int64_t>(whole) + referenceUnixMs;
    std::int64_t unixSeconds = unixMs / 1000;
    std::int64_t millis = unixMs % 1000;
    if (millis < 0) {
        millis += 1000;
        --unixSeconds;
    }
    const calendar::CivilTime time = calendar::civilFromUnixSeconds(unixSeconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld%02u%02u-%02u%02u%02u.%03lld", static_cast<long long>(time.year),
                  time.month, time.day, time.hour, time.minute, time.second, static_cast<long long>(millis));
    return buffer;
}

std::optional<Date> SnapshotStore::parseStamp(std::string_view text) {
    if (text.size() != 19 || text[8] != '-' || text[15] != '.') return std::nullopt;
    using calendar::fixedDigits;
    auto year = fixedDigits(text, 0, 4), month = fixedDigits(text, 4, 2), day = fixedDigits(text, 6, 2);
    auto hour = fixedDigits(text, 9, 2), minute = fixedDigits(text, 11, 2), second = fixedDigits(text, 13, 2);
    auto millis = fixedDigits(text, 16, 3);
    if (!year || !month || !day || !hour || !minute || !second || !millis) return std::nullopt;
    const calendar::CivilTime time{*year, *month, *day, *hour, *minute, *second};
    if (!calendar::isValid(time)) return std::nullopt;
    const std::int64_t unixMs = calendar::unixSecondsFromCivil(time) * 1000 + *millis;
    return Date(double(unixMs - referenceUnixMs) / 1000.0);
}

fs::path SnapshotStore::deviceFolder(const std::string& udid) const {
    // Taken only as real devices give it, so that it is its own folder's name: replacing what
    // is refused would let two devices share a folder, and their snapshots and lock with it.
    if (deviceIdentifierProblem(udid)) throw SnapshotError::invalidDeviceIdentifier(udid);
    return root_ / udid;
}

fileio::FileLock SnapshotStore::lockDeviceForWriting(const std::string& udid, const WriteLockHolder& holder,
                                                     double waitSeconds, const std::function<void()>& onWaiting,
                                                     std::stop_token stop) const {
    const fs::path folder = deviceFolder(udid);
    fileio::makeFolders(folder);
    return lockForWriting(folder / ".write-lock", udid, holder, waitSeconds, onWaiting, std::move(stop));
}

std::optional<WriteLockHolder> SnapshotStore::writeLockHolder(const std::string& udid) const {
    return recordedWriteLockHolder(deviceFolder(udid) / ".write-lock");
}

Snapshot SnapshotStore::save(const PlistValue& layout, const std::string& udid, const std::optional<std::string>& label,
                             Date date, const std::optional<SnapshotProvenance>& provenance,
                             const std::optional<std::string>& deviceName, std::stop_token stop) const {
    return saveEncoded(layout.plistData(PlistFormat::binary), udid, label, date, provenance, deviceName,
                       std::move(stop));
}

Snapshot SnapshotStore::saveEncoded(const Bytes& data, const std::string& udid, const std::optional<std::string>& label,
                                    Date date, const std::optional<SnapshotProvenance>& provenance,
                                    const std::optional<std::string>& deviceName, std::stop_token stop) const {
    const fs::path folder = deviceFolder(udid);
    const std::string stampText = stamp(date);
    fileio::makeFolders(folder);

    fileio::FolderLock lock(folder, std::move(stop));
    // Left by writers killed mid-write; a minute is far longer than any write takes.
    fileio::removeStaleTemporaries(folder, std::chrono::minutes(1));

    // A new snapshot is made later than every other by its file's time, whatever the clock
    // said when they were named, so that pruning keeps the last taken.
    std::optional<std::int64_t> lastSecond;
    for (const Snapshot& taken : lastTaken(udid)) {
        if (auto second = modifiedSecond(taken.url)) {
            lastSecond = second;
            break;
        }
    }

    const std::string base = label ? stampText + "-" + sanitize(*label) : stampText;
    std::int64_t counter = 0;
    std::string filename = base + ".plist";
    while (fileio::entryExists(folder / filename)) {
        ++counter;
        filename = base + "-" + std::to_string(counter) + ".plist";
    }

    fileio::writeAtomically(folder / filename, data);
    if (const auto second = modifiedSecond(folder / filename); lastSecond && (!second || *second <= *lastSecond)) {
        // Not kept, the order falls back to the real times and the names: no reason to refuse the write.
        (void)fileio::setModifiedSecond(folder / filename, *lastSecond + 1);
    }

    Snapshot snapshot;
    snapshot.url = folder / filename;
    snapshot.udid = udid;
    snapshot.date = date;
    snapshot.label = label;
    snapshot.sequence = counter;

    if (provenance) {
        SnapshotRecord record;
        record.version = SnapshotRecord::currentVersion;
        record.snapshotFilename = filename;
        record.udid = udid;
        record.provenance = *provenance;
        record.sendState = SendState::notSent;
        record.deviceName = deviceName;
        // A snapshot whose record could not be written is not kept.
        const OnFailure removeSnapshot([&snapshot]() noexcept {
            removeQuietly(snapshot.reportURL());
            removeQuietly(snapshot.url);
        });
        writeRecord(record, snapshot);
    }

    prune(udid, filename);

    if (!fileio::entryExists(snapshot.url)) throw SnapshotError::missingAfterSave(snapshot.url);
    return readRecord(snapshot);
}

void SnapshotStore::prune(const std::string& udid, const std::string& keptFilename) const {
    // By names and file times alone: every write would otherwise read all the records it keeps.
    const std::vector<Snapshot> kept = lastTaken(udid);
    for (std::size_t i = static_cast<std::size_t>(retention_); i < kept.size(); ++i) {
        const Snapshot& old = kept[i];
        if (old.filename() == keptFilename) continue;
        if (fileio::entryExists(old.reportURL())) fileio::removeFile(old.reportURL());
        fileio::removeFile(old.url);
    }
}

std::optional<Snapshot> SnapshotStore::parseName(const fs::path& file, const std::string& udid) {
    const std::string name = file.filename().string();
    // Our writer only makes well-formed names; anything else is not ours to show.
    if (!text::isValidUtf8(name)) return std::nullopt;
    const std::string stem = fileio::deletingPathExtension(name);
    if (stem.size() < 19) return std::nullopt;
    const auto date = parseStamp(std::string_view(stem).substr(0, 19));
    if (!date) return std::nullopt;
    std::string rest = stem.substr(19);
    rest.erase(0, rest.find_first_not_of('-') == std::string::npos ? rest.size() : rest.find_first_not_of('-'));
    std::optional<std::string> labelPart;
    if (!rest.empty()) labelPart = rest;
    auto [label, sequence] = Snapshot::splitUniquifier(labelPart);

    Snapshot snapshot;
    snapshot.url = file;
    snapshot.udid = udid;
    snapshot.date = *date;
    snapshot.label = std::move(label);
    snapshot.sequence = sequence;
    return snapshot;
}

std::vector<Snapshot> SnapshotStore::listed(const std::string& udid) const {
    const fs::path folder = deviceFolder(udid);
    // A file where a folder on the way belongs is a data folder that cannot be used, not an empty one.
    if (fileio::entryMissing(folder)) return {};
    std::vector<Snapshot> result;
    for (const std::string& name : fileio::listNames(folder)) {
        if (fileio::pathExtension(name) != "plist") continue;
        if (auto snapshot = parseName(folder / name, udid)) result.push_back(std::move(*snapshot));
    }
    std::sort(result.begin(), result.end(), newerFirst);
    return result;
}

std::vector<Snapshot> SnapshotStore::snapshots(const std::string& udid) const {
    std::vector<Snapshot> result = listed(udid);
    for (Snapshot& snapshot : result) snapshot = readRecord(snapshot);
    return result;
}

std::vector<Snapshot> SnapshotStore::checked(const std::string& udid) const {
    std::vector<Snapshot> result = listed(udid);
    for (Snapshot& snapshot : result) {
        try {
            snapshot.damage = damageOf(snapshot);
        } catch (const std::exception& error) {
            snapshot.damage = damageFrom(error);
        }
    }
    return result;
}

std::optional<std::string> SnapshotStore::damageFrom(const std::exception& readFailure) {
    if (const auto* snapshot = dynamic_cast<const SnapshotError*>(&readFailure);
        snapshot && snapshot->kind() == SnapshotError::Kind::damaged)
        return snapshot->reason();
    if (const auto* system = dynamic_cast<const std::system_error*>(&readFailure)) {
        // Pruned by another writer since it was listed: it is simply gone, not damaged.
        if (fileio::isNoSuchFile(*system)) return std::nullopt;
        return "the file cannot be read (" + text::repairUtf8(system->code().message()) + ")";
    }
    // Anything else the data folder refuses: the listing goes on, the entry says why.
    return text::repairUtf8(readFailure.what());
}

std::vector<Snapshot> SnapshotStore::lastTaken(const std::string& udid) const {
    std::vector<Snapshot> listing = listed(udid);
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i)
        order.emplace_back(modifiedSecond(listing[i].url).value_or(std::numeric_limits<std::int64_t>::min()), i);
    // Within one second (a folder copied without its times), the names' order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Snapshot> result;
    result.reserve(listing.size());
    for (const auto& [second, index] : order) result.push_back(std::move(listing[index]));
    return result;
}

std::optional<Snapshot> SnapshotStore::latest(const std::string& udid) const {
    std::vector<Snapshot> all = snapshots(udid);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

PlistValue SnapshotStore::read(const Snapshot& snapshot) {
    Bytes data;
    try {
        data = fileio::readFile(snapshot.url, maximumSnapshotBytes);
    } catch (const fileio::FileTooLargeError& error) {
        throw SnapshotError::damaged(snapshot.url, "the file is " + std::to_string(error.size()) +
                                                       " bytes, more than any snapshot holds");
    } catch (const DataFolderError& error) {
        // A link, a pipe or another's file in the snapshot's own place is that snapshot's
        // damage, as the listing names it; one above it is the data folder's.
        if (error.path() != snapshot.url) throw;
        throw SnapshotError::damaged(snapshot.url, error.description());
    }
    if (auto damage = shapeDamage(data)) throw SnapshotError::damaged(snapshot.url, *damage);
    try {
        // A key written twice would be restored as one reader takes it and shown as another.
        return PlistValue::fromPlistData(data, RepeatedPlistKeys::refused);
    } catch (const PlistSerializationError& error) {
        throw SnapshotError::damaged(snapshot.url, error.what());
    } catch (const CodecError& error) {
        throw SnapshotError::damaged(snapshot.url, error.description());
    }
}

HomeScreenLayout SnapshotStore::decode(const Snapshot& snapshot, PlistValue state) {
    try {
        return LayoutCodec::decode(std::move(state));
    } catch (const CodecError& error) {
        throw SnapshotError::damaged(snapshot.url, error.description());
    }
}

std::optional<std::string> SnapshotStore::damageOf(const Snapshot& snapshot) {
    try {
        readLayout(snapshot);
    } catch (const SnapshotError& error) {
        if (error.kind() != SnapshotError::Kind::damaged) throw;
        return error.reason();
    }
    return std::nullopt;
}

std::vector<std::string> SnapshotStore::deviceIdentifiers() const {
    if (fileio::entryMissing(root_)) return {};
    std::vector<std::string> result;
    for (const std::string& name : fileio::listNames(root_)) {
        // A folder no identifier names is none of the store's.
        if (deviceIdentifierProblem(name)) continue;
        if (!fileio::entryIsFolder(root_ / name)) continue;
        result.push_back(name);
    }
    std::sort(result.begin(), result.end(), text::StandardLess());
    return result;
}

std::optional<std::string> SnapshotStore::recordedName(const std::string& udid) const {
    // Far more than any device name takes, escaped, before the record's other members.
    constexpr std::size_t headBytes = 8192;
    for (const Snapshot& snapshot : lastTaken(udid)) {
        fileio::FileEnds ends;
        try {
            ends = fileio::readEnds(snapshot.reportURL(), headBytes);
        } catch (const std::exception&) {
            // No record, or none to be read: it names nothing.
            continue;
        }
        const std::string head(ends.head.begin(), ends.head.end());
        if (auto name = SnapshotRecord::deviceNameAtHead(head)) return name;
    }
    return std::nullopt;
}

void SnapshotStore::writeRecord(const SnapshotRecord& record, const Snapshot& snapshot,
                                const std::optional<std::string>& renderedPlanPart) {
    // A rendered plan part is written in place rather than joined to the rest: on a large
    // screen that copy would be most of the work left after the read-back.
    std::string whole;
    SnapshotRecord::TextAround around;
    std::vector<std::string_view> pieces;
    if (renderedPlanPart) {
        around = record.encodeAround();
        pieces = {around.before, *renderedPlanPart, around.after};
    } else {
        whole = record.encode();
        pieces = {whole};
    }
    fileio::writeAtomically(snapshot.reportURL(), pieces);
    // The file must hold exactly the bytes written; decoding them again would only repeat
    // what the encoder guarantees, at many times the cost on a large screen.
    if (!fileio::holdsExactly(snapshot.reportURL(), pieces))
        throw SnapshotError::invalidRecord("saved data did not read back identically");
}

Snapshot SnapshotStore::readRecord(const Snapshot& snapshot) {
    Snapshot result = snapshot;
    result.record.reset();
    result.recordError.reset();
    try {
        std::string text;
        try {
            text = fileio::readText(snapshot.reportURL(), maximumReportBytes);
        } catch (const std::system_error& error) {
            if (fileio::isNoSuchFile(error)) return result;
            throw;
        } catch (const fileio::FileTooLargeError& error) {
            throw std::runtime_error("the file is " + std::to_string(error.size()) +
                                     " bytes, more than any report holds");
        }
        SnapshotRecord record = SnapshotRecord::decode(text);
        if (record.version != 1 || record.snapshotFilename != snapshot.filename() || record.udid != snapshot.udid)
            throw SnapshotError::invalidRecord("unsupported version or mismatched snapshot identity");
        if (record.report && record.report->verifiedClean != record.report->unexpectedDifferences.empty())
            throw SnapshotError::invalidRecord("verification judgement contradicts its differences");
        result.record = std::move(record);
    } catch (const std::exception& error) {
        result.recordError = "Verification unknown: the saved report could not be read (" +
                             text::repairUtf8(describeReportError(error)) + ").";
    }
    return result;
}

} // namespace tessellon
