/*
 * Checks the JSON record SnapshotStore keeps beside each saved snapshot at reportURL: what save
 * writes, how saveSendState and saveReport extend it, and how snapshots, latest and recordedName
 * read it back. A record that parses and passes its identity and consistency checks lands in
 * Snapshot.record. Otherwise Snapshot.record is empty and recordError holds a message that, in
 * these tests, begins "Verification unknown: the saved report could not be read (" and ends with
 * ")."; the listing still keeps the snapshot's own filename and label. Damage is applied either to
 * the parsed tree or to the raw text, followed by a fresh read. The last test pins the
 * hand-written encode to the tree that toJson pretty-prints.
 */
#include "snapshot_test_support.h"
#include "support/file_bytes.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/json_output.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/text/text.h"
#include "tessellon/verification/write_plan.h"
#include "tessellon/verification/write_report_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace tessellon;
using nlohmann::json;
using snapshot_test::TempFolder;
namespace fs = std::filesystem;

namespace {

// A single fixed date gives every saved file a known name; saves that share it differ only by
// label.
const Date sidecarDate = Date::fromUnixSeconds(1741064767.089);

// Baseline and target differ only in the order of the last two identifiers, so the diff and the
// change summary are not empty.
PlistValue baselineState() { return snapshot_test::iconState({{"com.a.dock"}, {"com.a.one", "com.a.two"}}); }
PlistValue targetState() { return snapshot_test::iconState({{"com.a.dock"}, {"com.a.two", "com.a.one"}}); }

// Builds a report on top of a saved snapshot with one warning issue and one expected
// normalisation; the verdict stored follows unexpected, clean when it is empty, as the Unclean and
// ReadingTable tests show.
WriteReport makeReport(const Snapshot& snapshot, std::vector<LayoutDifference> unexpected = {},
                       std::optional<AppIdentifierSet> installed = AppIdentifierSet{"com.a.one", "com.a.two",
                                                                                    "com.a.dock"},
                       TransportKind transport = TransportKind::usb) {
    WriteReport report;
    report.plan.baselineWire = baselineState();
    report.plan.baseline = LayoutCodec::decode(baselineState());
    report.plan.target = LayoutCodec::decode(targetState());
    report.plan.issues = {
        ValidationIssue(ValidationSeverity::warning, ValidationRule::omittedApp, "page[1]", "note / x")};
    // changes comes from the real diff, so comparing the read changes with plan.changes checks
    // what was stored.
    report.plan.changes = LayoutDiff::diff(report.plan.baseline, report.plan.target);
    report.plan.transport = transport;
    report.plan.installedApps = std::move(installed);
    report.snapshot = snapshot;
    report.unexpectedDifferences = std::move(unexpected);
    report.expectedNormalizations = {{"state[1][0]", "normalised"}};
    // Transport is set on both the plan and the report; the record stores them as planTransport
    // and transport.
    report.transport = transport;
    return report;
}

// nlohmann's default object keeps members sorted by key, so keys returns them sorted rather than
// in file order; fileKeyOrder gives the file's own order.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> result;
    for (auto it = object.begin(); it != object.end(); ++it) result.push_back(it.key());
    return result;
}

// The member names in the order the file holds them.
std::vector<std::string> fileKeyOrder(const std::string& text) {
    std::vector<std::string> order;
    // Top-level member names arrive as key events at depth 1, so names nested in report or
    // provenance are skipped; returning true keeps every value in the tree.
    json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) order.push_back(parsed.get<std::string>());
        return true;
    };
    // The tree is discarded; only the order collected by the callback is wanted.
    const json ignored = json::parse(text, callback);
    (void)ignored;
    return order;
}

// A fresh save writes members in name order, with sendState notSent and version 1, and has no
// report member until saveReport.
TEST(ReportSidecarTest, SaveWritesRecordWithoutReport) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "gui-apply", sidecarDate, SnapshotProvenance::app());
    // The sidecar's name is the snapshot's file name with .report.json appended.
    EXPECT_EQ(saved.reportURL().filename(), "20250304-050607.089-gui-apply.plist.report.json");
    const std::string text = snapshot_test::readFile(saved.reportURL());
    EXPECT_EQ(fileKeyOrder(text),
              (std::vector<std::string>{"provenance", "sendState", "snapshotFilename", "udid", "version"}));
    const json parsed = json::parse(text);
    EXPECT_EQ(parsed["provenance"], json::parse(R"({"app":{}})"));
    EXPECT_EQ(parsed["sendState"], "notSent");
    EXPECT_EQ(parsed["snapshotFilename"], "20250304-050607.089-gui-apply.plist");
    EXPECT_EQ(parsed["udid"], "UD-1");
    EXPECT_EQ(parsed["version"], 1);
    EXPECT_NE(text.find('\n'), std::string::npos); // pretty-printed
}

// The send's state moves on under the record's provenance; a record without one (kept before
// it was recorded) or with a text this version does not know reads without it.
TEST(ReportSidecarTest, SendStateIsRecordedAndReadBack) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "mcp-apply", sidecarDate, SnapshotProvenance::agent());
    ASSERT_TRUE(saved.record.has_value());
    EXPECT_EQ(saved.record->sendState, SendState::notSent);
    // Each state written is read back through a fresh listing, with the provenance unchanged.
    for (SendState state : {SendState::sending, SendState::sent}) {
        store.saveSendState(saved, state);
        const auto listed = store.snapshots("UD-1");
        ASSERT_EQ(listed.size(), 1u);
        ASSERT_TRUE(listed[0].record.has_value()) << listed[0].recordError.value_or("");
        EXPECT_EQ(listed[0].record->sendState, state);
        EXPECT_EQ(listed[0].record->provenance, SnapshotProvenance::agent());
    }
    // null, an unknown text and a number all read as no send state rather than as a broken record.
    for (const json& value : {json(nullptr), json("later"), json(3)}) {
        json edited = json::parse(snapshot_test::readFile(saved.reportURL()));
        edited["sendState"] = value;
        snapshot_test::writeFile(saved.reportURL(), edited.dump());
        const auto listed = store.snapshots("UD-1");
        ASSERT_TRUE(listed[0].record.has_value()) << value.dump();
        EXPECT_FALSE(listed[0].record->sendState.has_value()) << value.dump();
    }
    // A save without provenance leaves no record to update, so saveSendState throws.
    const Snapshot bare = store.save(baselineState(), "UD-1", "x", sidecarDate, std::nullopt);
    EXPECT_THROW(store.saveSendState(bare, SendState::sending), SnapshotError);
}

// The device's name goes first in the record, stays through the send's state and the report, and
// is read back exactly; a record kept before it was (or where the name was not known) reads
// without it. A name that could drive a terminal or reorder a line is written inert.
TEST(ReportSidecarTest, DeviceNameIsRecordedKeptAndReadBack) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    // The name mixes a quote and a non-ASCII letter, which must survive, with control and
    // direction characters, which must not appear raw in the file.
    const std::string name = "Demo \"iPhone\" é \x1B]0;title\x07 \u202E\u0085\u2028\u2066x\u2069\x7F";
    const auto saved =
        store.save(baselineState(), "UD-1", "cli-apply", sidecarDate, SnapshotProvenance::cliWrite(), name);
    ASSERT_TRUE(saved.record.has_value()) << saved.recordError.value_or("");
    EXPECT_EQ(saved.record->deviceName, name);
    EXPECT_EQ(
        fileKeyOrder(snapshot_test::readFile(saved.reportURL())),
        (std::vector<std::string>{"deviceName", "provenance", "sendState", "snapshotFilename", "udid", "version"}));
    store.saveSendState(saved, SendState::sending);
    saveReport(store, makeReport(saved));
    const std::string file = snapshot_test::readFile(saved.reportURL());
    // None of the raw characters may appear in the bytes, yet parsing returns the exact name, so
    // each is written as a JSON escape.
    for (const std::string raw : {"\x1B", "\x07", "\x7F", "\u202E", "\u0085", "\u2028", "\u2066"})
        EXPECT_EQ(file.find(raw), std::string::npos) << "raw in the record: U+" << std::hex << int(raw.back());
    const json written = json::parse(file);
    EXPECT_EQ(written["deviceName"], name);
    const auto listed = store.latest("UD-1");
    // The name survives saveSendState and saveReport, both of which rewrite the record.
    ASSERT_TRUE(listed && listed->record && listed->record->report) << listed->recordError.value_or("");
    EXPECT_EQ(listed->record->deviceName, name);

    // A save without a name writes no deviceName member at all, not a null.
    const auto unnamed = store.save(baselineState(), "UD-2", "mcp-apply", sidecarDate, SnapshotProvenance::agent());
    ASSERT_TRUE(unnamed.record.has_value());
    EXPECT_FALSE(unnamed.record->deviceName.has_value());
    EXPECT_FALSE(json::parse(snapshot_test::readFile(unnamed.reportURL())).contains("deviceName"));

    // Kept before the name was, or by a later writer with a name of another type: read without it.
    for (const std::optional<json>& value :
         {std::optional<json>(), std::optional(json(nullptr)), std::optional(json(7))}) {
        // An absent, null or non-string name reads as no name, while the rest of the record, the
        // report included, still reads.
        json edited = written;
        if (value) edited["deviceName"] = *value;
        else edited.erase("deviceName");
        snapshot_test::writeFile(saved.reportURL(), edited.dump(2));
        const auto read = store.latest("UD-1");
        ASSERT_TRUE(read && read->record) << (value ? value->dump() : "absent") << read->recordError.value_or("");
        EXPECT_FALSE(read->record->deviceName.has_value());
        EXPECT_TRUE(read->record->report.has_value());
    }
}

// A device's name as its records give it: the last taken record that holds one, read no
// further than that name.
TEST(ReportSidecarTest, RecordedNameIsTheLastTakenRecordsThatHoldsOne) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    // With no records for the udid there is no name.
    EXPECT_EQ(store.recordedName("UD-1"), std::nullopt);
    const auto first =
        store.save(baselineState(), "UD-1", "a", sidecarDate, SnapshotProvenance::app(), std::string("Old Name"));
    EXPECT_EQ(store.recordedName("UD-1"), "Old Name");
    const auto second = store.save(baselineState(), "UD-1", "b", Date(sidecarDate.secondsSinceReferenceDate + 1),
                                   SnapshotProvenance::cliWrite(), std::string("New Name"));
    // saveReport rewrites b's record and keeps its name.
    saveReport(store, makeReport(second));
    EXPECT_EQ(store.recordedName("UD-1"), "New Name");
    // Later writes that knew no name, or whose record cannot be read, leave the last name given.
    store.save(baselineState(), "UD-1", "c", Date(sidecarDate.secondsSinceReferenceDate + 2),
               SnapshotProvenance::agent());
    const auto broken = store.save(baselineState(), "UD-1", "d", Date(sidecarDate.secondsSinceReferenceDate + 3),
                                   SnapshotProvenance::agent(), std::string("Lost"));
    snapshot_test::writeFile(broken.reportURL(), "{\"deviceName\": 12");
    store.save(baselineState(), "UD-1", "e", Date(sidecarDate.secondsSinceReferenceDate + 4), std::nullopt);
    // c knows no name, d's record is unreadable and e has no record, so the search passes over
    // them back to b, the newest record holding a name.
    EXPECT_EQ(store.recordedName("UD-1"), "New Name");
    // With b's record gone, the search reaches a.
    fs::remove(second.reportURL());
    EXPECT_EQ(store.recordedName("UD-1"), "Old Name");
    EXPECT_EQ(store.recordedName("UD-2"), std::nullopt);
}

// deviceNameAtHead accepts only a string deviceName written as the record's first member, as
// encode writes it. Text cut right after the name still gives it; a cut inside the string, a name
// that comes later or is not a string, and text that is not an object give nothing.
TEST(ReportSidecarTest, DeviceNameAtHeadReadsOnlyALeadingName) {
    SnapshotRecord record;
    record.snapshotFilename = "a.plist";
    record.udid = "UD";
    record.deviceName = "Tab\there \"quoted\" 😀";
    const std::string text = record.encode();
    // The first ",\n" ends the deviceName member, because encode writes the name first and
    // pretty-prints.
    const std::size_t nameEnd = text.find(",\n");
    ASSERT_NE(nameEnd, std::string::npos);
    EXPECT_EQ(SnapshotRecord::deviceNameAtHead(text), record.deviceName);
    EXPECT_EQ(SnapshotRecord::deviceNameAtHead(text.substr(0, nameEnd)), record.deviceName);
    for (const std::string& head : {text.substr(0, nameEnd - 1), std::string(), std::string("not json"),
                                    std::string(R"({"provenance": {"app": {}}, "deviceName": "Late"})"),
                                    std::string(R"({"deviceName": ["Listed"]})"), std::string(R"(["Phone"])")})
        EXPECT_EQ(SnapshotRecord::deviceNameAtHead(head), std::nullopt) << head;
    record.deviceName.reset();
    EXPECT_EQ(SnapshotRecord::deviceNameAtHead(record.encode()), std::nullopt);
}

// The file may say anything: a name is cut where a record is read, by either reader, as a
// listed device's is (past 255 characters, keeping a letter with its mark, "…" after).
TEST(ReportSidecarTest, ARecordedNameIsCutWhereItIsRead) {
    // Counting is by code point. Case 1: the first 255 are 254 x and the e, which would split e
    // from its combining mark, so the cut drops the e, leaving 254 x and the ellipsis. Case 2: 300
    // x becomes 255 x and the ellipsis. Case 3 is exactly 255 code points and is kept whole.
    const std::string cut = std::string(254, 'x') + "\u2026";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(254, 'x') + "e\u0301" + std::string(4749, 'y'), cut},
        {std::string(300, 'x'), std::string(255, 'x') + "\u2026"},
        {std::string(253, 'x') + "e\u0301", std::string(253, 'x') + "e\u0301"},
    };
    for (const auto& [name, read] : cases) {
        SnapshotRecord record;
        record.snapshotFilename = "a.plist";
        record.udid = "UD";
        record.deviceName = name;
        const std::string text = record.encode();
        // decode and deviceNameAtHead must cut the same name the same way.
        EXPECT_EQ(SnapshotRecord::decode(text).deviceName, read) << name.size();
        EXPECT_EQ(SnapshotRecord::deviceNameAtHead(text), read) << name.size();
    }
}

// saveReport adds a report member and moves sendState to sent; the report's members are checked in
// sorted order through keys.
TEST(ReportSidecarTest, SaveReportAttachesAllMembers) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "mcp-apply", sidecarDate, SnapshotProvenance::agent());
    const WriteReport report = makeReport(saved);
    saveReport(store, report);

    const std::string text = snapshot_test::readFile(saved.reportURL());
    EXPECT_EQ(fileKeyOrder(text),
              (std::vector<std::string>{"provenance", "report", "sendState", "snapshotFilename", "udid", "version"}));
    EXPECT_EQ(json::parse(text)["sendState"], "sent");
    const json persisted = json::parse(text)["report"];
    EXPECT_EQ(keys(persisted),
              (std::vector<std::string>{"baselineWire", "changes", "expectedNormalizations", "installedApps", "issues",
                                        "planTransport", "summary", "targetWire", "transport", "unexpectedDifferences",
                                        "verifiedClean"}));
    EXPECT_EQ(persisted["verifiedClean"], true);
    EXPECT_EQ(persisted["unexpectedDifferences"], json::array());
    // TransportKind::usb is stored as the text USB; network is stored as Wi-Fi.
    EXPECT_EQ(persisted["transport"], "USB");
    // installedApps is stored sorted, whatever order the set was written in.
    EXPECT_EQ(persisted["installedApps"], json::parse(R"(["com.a.dock","com.a.one","com.a.two"])"));
    EXPECT_EQ(persisted["issues"][0],
              json::parse(R"({"message":"note / x","path":"page[1]","rule":"omittedApp","severity":"warning"})"));
    EXPECT_EQ(persisted["expectedNormalizations"][0], json::parse(R"({"message":"normalised","path":"state[1][0]"})"));

    // The wire fields read back as plist data, the target wire equals the re-encoded target, and
    // summary holds the change summary's sentences in order.
    const auto listed = store.latest("UD-1");
    ASSERT_TRUE(listed && listed->record && listed->record->report);
    const PersistedWriteReport& read = *listed->record->report;
    EXPECT_EQ(PlistValue::fromPlistData(read.baselineWire), baselineState());
    EXPECT_EQ(PlistValue::fromPlistData(read.targetWire), LayoutCodec::encode(report.plan.target));
    EXPECT_EQ(read.changes, report.plan.changes);
    EXPECT_FALSE(read.changes.empty());
    std::vector<std::string> sentences;
    for (const auto& change : LayoutChangeSummary::summarize(report.plan.baseline, report.plan.target))
        sentences.push_back(change.description());
    EXPECT_EQ(read.summary, sentences);
    EXPECT_FALSE(read.summary.empty());
    EXPECT_EQ(listed->record->provenance, SnapshotProvenance::agent());
    // The whole report read back equals what persistedWriteReport builds from the same
    // WriteReport.
    EXPECT_EQ(read, persistedWriteReport(report));
}

// With installed apps unknown the member is left out, so the report has 10 members instead of 11,
// and a report with differences reads as not clean.
TEST(ReportSidecarTest, UncleanWifiReportWithoutInstalledApps) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "x", sidecarDate, SnapshotProvenance::app());
    saveReport(store, makeReport(saved, {{"state[1]", "moved"}}, std::nullopt, TransportKind::network));
    const json persisted = json::parse(snapshot_test::readFile(saved.reportURL()))["report"];
    EXPECT_EQ(persisted.size(), 10u);
    EXPECT_FALSE(persisted.contains("installedApps"));
    EXPECT_EQ(persisted["verifiedClean"], false);
    EXPECT_EQ(persisted["transport"], "Wi-Fi");
    EXPECT_EQ(persisted["planTransport"], "Wi-Fi");
    const auto listed = store.latest("UD-1");
    ASSERT_TRUE(listed && listed->record && listed->record->report);
    EXPECT_FALSE(listed->record->report->installedApps);
    EXPECT_FALSE(listed->record->report->verifiedClean);
}

// A second saveReport replaces the whole report, so the second's clean verdict wins, while the
// provenance given at save stays.
TEST(ReportSidecarTest, SecondReportReplacesFirstAndKeepsProvenance) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved =
        store.save(baselineState(), "UD-1", "pre-restore", sidecarDate, SnapshotProvenance::agentRestore());
    saveReport(store, makeReport(saved, {{"a", "b"}}));
    saveReport(store, makeReport(saved));
    const auto listed = store.latest("UD-1");
    ASSERT_TRUE(listed && listed->record && listed->record->report);
    EXPECT_TRUE(listed->record->report->verifiedClean);
    EXPECT_EQ(listed->record->provenance, SnapshotProvenance::agentRestore());
}

// Three refusals, each leaving the sidecar as it was: no provenance means no record to attach to,
// a missing snapshot means no rollback point, and an unreadable record is not overwritten.
TEST(ReportSidecarTest, SaveReportRefusals) {
    TempFolder temp;
    SnapshotStore store(temp.path());

    const auto withoutProvenance = store.save(baselineState(), "UD-1", "a", sidecarDate, std::nullopt);
    try {
        saveReport(store, makeReport(withoutProvenance));
        ADD_FAILURE();
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error, SnapshotError::invalidRecord("provenance is not recorded"));
        EXPECT_EQ(error.description(), "snapshot report could not be used: provenance is not recorded");
    }
    EXPECT_FALSE(fs::exists(withoutProvenance.reportURL()));

    const auto gone = store.save(baselineState(), "UD-1", "b", sidecarDate, SnapshotProvenance::app());
    fs::remove(gone.url);
    try {
        saveReport(store, makeReport(gone));
        ADD_FAILURE();
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error.kind(), SnapshotError::Kind::missingAfterSave);
        EXPECT_EQ(error.description(), "snapshot 20250304-050607.089-b.plist is not on disk after being saved; "
                                       "refusing to proceed without a rollback point");
    }

    const auto broken = store.save(baselineState(), "UD-1", "c", sidecarDate, SnapshotProvenance::app());
    snapshot_test::writeFile(broken.reportURL(), "not json");
    try {
        saveReport(store, makeReport(broken));
        ADD_FAILURE();
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error.kind(), SnapshotError::Kind::invalidRecord);
        EXPECT_EQ(error.payload().rfind("Verification unknown: the saved report could not be read (", 0), 0u);
    }
    EXPECT_EQ(snapshot_test::readFile(broken.reportURL()), "not json");
}

// Damage a parsed tree cannot show: a key written twice (read one way here, another way
// elsewhere) and a file longer than any report, which is not read at all.
TEST(ReportSidecarTest, RepeatedKeysAndOversizedFilesAreDamagedAndTheRestIsListed) {
    // Returns a damage step that inserts member text right after the first occurrence of mark,
    // producing a repeated key that a parsed tree would silently merge.
    const auto insertAfter = [](const std::string& mark, const std::string& member) {
        return [mark, member](const fs::path& file) {
            std::string text = snapshot_test::readFile(file);
            const std::size_t at = text.find(mark);
            ASSERT_NE(at, std::string::npos) << mark;
            text.insert(at + mark.size(), member);
            snapshot_test::writeFile(file, text);
        };
    };
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> damage;
        std::string reason;
    };
    // Each reason names the repeated key with its place, $ for the record itself and $.report for
    // the report.
    const std::vector<Case> cases = {
        {"version twice", insertAfter("{", R"("version":1,)"), R"(the key "version" comes twice in $)"},
        {"verdict twice", insertAfter(R"("report": {)", R"("verifiedClean": false,)"),
         R"(the key "verifiedClean" comes twice in $.report)"},
        // Sparse: the length alone refuses it.
        {"longer than any report",
         [](const fs::path& file) { fs::resize_file(file, SnapshotStore::maximumReportBytes + 1); },
         "the file is " + std::to_string(SnapshotStore::maximumReportBytes + 1) + " bytes, more than any report holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        SnapshotStore store(temp.path());
        // Both snapshots share the date and differ only by label, so the damaged record must not
        // keep the kept one out of the listing.
        const auto kept = store.save(baselineState(), "UD-1", "kept", sidecarDate, SnapshotProvenance::app());
        saveReport(store, makeReport(kept));
        const auto damaged = store.save(baselineState(), "UD-1", "damaged", sidecarDate, SnapshotProvenance::app());
        saveReport(store, makeReport(damaged));
        c.damage(damaged.reportURL());
        const auto listed = store.snapshots("UD-1");
        ASSERT_EQ(listed.size(), 2u);
        for (const Snapshot& snapshot : listed) {
            // The kept record still reads in full, while the damaged one yields no record and the
            // exact error.
            if (snapshot.label == std::optional<std::string>("kept")) {
                EXPECT_TRUE(snapshot.record && snapshot.record->report) << snapshot.recordError.value_or("");
                continue;
            }
            EXPECT_FALSE(snapshot.record);
            EXPECT_EQ(snapshot.recordError,
                      "Verification unknown: the saved report could not be read (" + c.reason + ").");
        }
    }
}

TEST(ReportSidecarTest, SidecarThatCannotBeReplacedFailsTheCall) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "x", sidecarDate, SnapshotProvenance::app());
    const std::string before = snapshot_test::readFile(saved.reportURL());
    // Between save and saveReport the sidecar becomes a folder.
    fs::remove(saved.reportURL());
    fs::create_directories(saved.reportURL() / "blocker");
    // saveReport cannot replace a folder and throws, leaving the folder in place.
    EXPECT_ANY_THROW(saveReport(store, makeReport(saved)));
    EXPECT_TRUE(fs::is_directory(saved.reportURL()));
}

// One row of ReadingTable: an edit applied to the parsed record and, where the read should fail,
// text the error must contain.
struct ReadCase {
    std::string name;
    std::function<void(json&)> edit;
    std::optional<std::string> errorPart; // nothing: reads fine
};

TEST(ReportSidecarTest, ReadingTable) {
    // identity covers a version, snapshot file name or udid that does not match the file the
    // record sits beside; the udid check is case-sensitive, since ud-1 fails against UD-1.
    const std::string identity = "Verification unknown: the saved report could not be read (snapshot report could "
                                 "not be used: unsupported version or mismatched snapshot identity).";
    // contradiction covers a verdict that disagrees with the differences: clean with some, or
    // unclean with none.
    const std::string contradiction = "Verification unknown: the saved report could not be read (snapshot report "
                                      "could not be used: verification judgement contradicts its differences).";
    // clang-format off
    const std::vector<ReadCase> cases = {
        {"unchanged", [](json&) {}, std::nullopt},
        {"extra members", [](json& j) { j["extra"] = 5; j["report"]["more"] = "x"; }, std::nullopt},
        {"installedApps null", [](json& j) { j["report"]["installedApps"] = nullptr; }, std::nullopt},
        {"report null", [](json& j) { j["report"] = nullptr; }, std::nullopt},
        {"version 2", [](json& j) { j["version"] = 2; }, identity},
        {"other file name", [](json& j) { j["snapshotFilename"] = "20250304-050607.089-other.plist"; }, identity},
        {"other udid", [](json& j) { j["udid"] = "ud-1"; }, identity},
        {"clean with differences",
         [](json& j) { j["report"]["unexpectedDifferences"] = json::parse(R"([{"path":"p","message":"m"}])"); },
         contradiction},
        {"unclean without differences", [](json& j) { j["report"]["verifiedClean"] = false; }, contradiction},
        {"no udid", [](json& j) { j.erase("udid"); }, "Verification unknown: the saved report could not be read ("},
        {"version as text", [](json& j) { j["version"] = "1"; }, "could not be read ("},
        {"version as real", [](json& j) { j["version"] = 1.5; }, "could not be read ("},
        {"bad base64", [](json& j) { j["report"]["baselineWire"] = "***"; }, "could not be read ("},
        {"unknown rule", [](json& j) { j["report"]["issues"][0]["rule"] = "nope"; }, "could not be read ("},
        {"two provenance cases", [](json& j) { j["provenance"]["agent"] = json::object(); },
         "(Invalid number of keys found, expected one.)."},
        {"no summary", [](json& j) { j["report"].erase("summary"); }, "could not be read ("},
    };
    // clang-format on
    for (const ReadCase& c : cases) {
        // Each case starts from a fresh folder and a freshly saved report, so edits do not build
        // up from case to case.
        SCOPED_TRACE(c.name);
        TempFolder temp;
        SnapshotStore store(temp.path());
        const auto saved = store.save(baselineState(), "UD-1", "x", sidecarDate, SnapshotProvenance::app());
        saveReport(store, makeReport(saved));
        json record = json::parse(snapshot_test::readFile(saved.reportURL()));
        c.edit(record);
        snapshot_test::writeFile(saved.reportURL(), record.dump(2));
        const auto listed = store.latest("UD-1");
        ASSERT_TRUE(listed);
        if (!c.errorPart) {
            EXPECT_TRUE(listed->record) << listed->recordError.value_or("");
            EXPECT_FALSE(listed->recordError);
        } else {
            EXPECT_FALSE(listed->record);
            ASSERT_TRUE(listed->recordError);
            EXPECT_NE(listed->recordError->find(*c.errorPart), std::string::npos) << *listed->recordError;
            EXPECT_EQ(listed->recordError->rfind("Verification unknown: the saved report could not be read (", 0), 0u);
            EXPECT_TRUE(listed->recordError->ends_with(")."));
        }
        // The listing itself keeps the file's own identity either way.
        EXPECT_EQ(listed->filename(), saved.filename());
        EXPECT_EQ(listed->label, std::optional<std::string>("x"));
    }
}

// The copied record names a's snapshot file, so beside b it fails the identity check even though
// it is well formed.
TEST(ReportSidecarTest, SidecarCopiedNextToAnotherSnapshotIsRefused) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto a = store.save(baselineState(), "UD-1", "a", sidecarDate, SnapshotProvenance::app());
    const auto b = store.save(baselineState(), "UD-1", "b", sidecarDate, std::nullopt);
    fs::copy_file(a.reportURL(), b.reportURL());
    const auto listed = store.snapshots("UD-1");
    const auto copied =
        std::find_if(listed.begin(), listed.end(), [&](const Snapshot& s) { return s.filename() == b.filename(); });
    ASSERT_NE(copied, listed.end());
    EXPECT_FALSE(copied->record);
    ASSERT_TRUE(copied->recordError);
    EXPECT_NE(copied->recordError->find("mismatched snapshot identity"), std::string::npos);
}

// The stray byte inside a string makes the parse fail; the error text must still be valid UTF-8
// even though the input was not.
TEST(ReportSidecarTest, InvalidUtf8InSidecarBecomesRecordError) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "x", sidecarDate, SnapshotProvenance::app());
    snapshot_test::writeFile(saved.reportURL(), "{\"provenance\":{\"cli\":{\"_0\":\"\xff\"}},\"snapshotFilename\":\"" +
                                                    saved.filename() + "\",\"udid\":\"UD-1\",\"version\":1}");
    const auto listed = store.latest("UD-1");
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->record);
    ASSERT_TRUE(listed->recordError);
    EXPECT_TRUE(text::isValidUtf8(*listed->recordError));
}

// The lone lead byte lacks its continuation byte; it is written as U+FFFD, whose UTF-8 bytes are
// EF BF BD, and reads back as such.
TEST(ReportSidecarTest, InvalidUtf8InReportTextsIsRepairedBeforeWriting) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "x", sidecarDate, SnapshotProvenance::app());
    WriteReport report = makeReport(saved, {{"state[1]", "name \xc3 broken"}});
    saveReport(store, report);
    const auto listed = store.latest("UD-1");
    ASSERT_TRUE(listed && listed->record && listed->record->report);
    EXPECT_EQ(listed->record->report->unexpectedDifferences[0].message, "name \xEF\xBF\xBD broken");
}

// Each report is round-tripped both on its own through toJson and fromJson and inside a record
// through encode and decode, once with installed apps and once without.
TEST(ReportSidecarTest, PersistedReportJsonRoundTrip) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "x", sidecarDate, SnapshotProvenance::cli("ladder"));
    for (const auto& installed :
         {std::optional<AppIdentifierSet>(AppIdentifierSet{"b", "a"}), std::optional<AppIdentifierSet>()}) {
        const PersistedWriteReport persisted = persistedWriteReport(makeReport(saved, {{"p", "m"}}, installed));
        EXPECT_EQ(PersistedWriteReport::fromJson(json::parse(persisted.toJson().dump())), persisted);
        SnapshotRecord record{1, saved.filename(), "UD-1", SnapshotProvenance::cli("ladder"), persisted};
        EXPECT_EQ(SnapshotRecord::decode(record.encode()), record);
    }
}

} // namespace

namespace {

TEST(ReportSidecarTest, ProvenanceTextThatIsNotUtf8IsStoredRepaired) {
    // JSON carries only UTF-8: the ill-formed byte is written as U+FFFD, and the
    // text reads back as the same Unicode text.
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "x", sidecarDate, SnapshotProvenance::cli("bad \xff name"));
    const json parsed = json::parse(snapshot_test::readFile(saved.reportURL()));
    EXPECT_EQ(parsed["provenance"]["cli"]["_0"], "bad \uFFFD name");
    const auto listed = store.latest("UD-1");
    ASSERT_TRUE(listed && listed->record);
    EXPECT_EQ(listed->record->provenance.payload(), "bad \uFFFD name");
}

} // namespace

namespace {

// Cuts the file every 7 bytes, from empty up to one byte short of whole; no prefix may read as a
// record.
TEST(ReportSidecarTest, EveryTruncationOfASidecarBecomesARecordError) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(baselineState(), "UD-1", "x", sidecarDate, SnapshotProvenance::app());
    saveReport(store, makeReport(saved));
    const std::string full = snapshot_test::readFile(saved.reportURL());
    for (std::size_t length = 0; length + 1 < full.size(); length += 7) {
        snapshot_test::writeFile(saved.reportURL(), full.substr(0, length));
        const auto listed = store.latest("UD-1");
        ASSERT_TRUE(listed);
        EXPECT_FALSE(listed->record) << length;
        EXPECT_TRUE(listed->recordError) << length;
    }
}

} // namespace

// The record is written without a JSON tree; its bytes must stay those of the tree
// pretty-printed, which stored records and their readers rely on.
TEST(ReportSidecarTest, RecordBytesAreThoseOfThePrettyPrintedTree) {
    // A large icon-state fixture gives a record of realistic size.
    const Bytes fixture = test_support::fileBytes(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist");
    ASSERT_FALSE(fixture.empty());
    WriteReport large;
    large.plan.baselineWire = PlistValue::fromPlistData(fixture);
    large.plan.baseline = LayoutCodec::decode(large.plan.baselineWire);
    large.plan.target = large.plan.baseline;
    // Swapping the first two entries of each page and dropping the last page makes changes and
    // summary non-empty.
    for (auto& page : large.plan.target.pages)
        if (page.entries.size() >= 2) std::swap(page.entries[0], page.entries[1]);
    large.plan.target.pages.pop_back();
    large.plan.changes = LayoutDiff::diff(large.plan.baseline, large.plan.target);
    large.plan.issues = {ValidationIssue(ValidationSeverity::warning, ValidationRule::omittedApp, "page[1]", "a / b")};
    large.plan.installedApps = AppIdentifierSet{"com.apple.Maps", "com.example.one"};
    large.snapshot.url = "/s/20250304-050607.089-mcp-apply.plist";
    large.snapshot.udid = "00008101-000A";
    large.expectedNormalizations = {{"state[1][0]", "length 3 -> 2"}};
    large.transport = TransportKind::usb;

    SnapshotRecord real;
    real.snapshotFilename = large.snapshot.filename();
    real.udid = large.snapshot.udid;
    real.provenance = SnapshotProvenance::agent();
    real.report = persistedWriteReport(large);
    ASSERT_FALSE(real.report->changes.empty());
    ASSERT_FALSE(real.report->summary.empty());

    // Quotes, backslashes, every kind of control character, DEL, non-ASCII and ill-formed
    // UTF-8 (the library replaces it), wherever the record holds text.
    const std::string awkward = "q\"b\\s/\x01\x1f\x7f\t\n\r\b\f é 😀 \xff\xc3 end\xe2\x82";
    // odd puts the awkward text into every string field, with a negative version and an unclean
    // verdict that matches its differences.
    SnapshotRecord odd = real;
    odd.udid = awkward;
    odd.snapshotFilename = "x\xc0\xaf.plist";
    odd.provenance = SnapshotProvenance::cli(awkward);
    odd.report->summary.push_back(awkward);
    odd.report->changes.push_back({awkward, awkward});
    odd.report->unexpectedDifferences = {{"state", awkward}};
    odd.report->verifiedClean = false;
    odd.report->installedApps->insert(awkward);
    odd.report->issues.push_back(
        ValidationIssue(ValidationSeverity::error, ValidationRule::emptyPage, awkward, awkward));
    odd.report->transport = awkward;
    odd.version = -12;
    odd.deviceName = awkward;

    // Well-formed texts, each character that needs an escape at every place in a run of eight.
    SnapshotRecord escapes = real;
    // Picks every character below 0x20, the quote, the backslash, DEL, and z as a plain letter,
    // and places each at offsets 0 through 8 ahead of a two-byte é.
    std::string everyPlace;
    for (int c = 0; c < 0x80; ++c) {
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7f && c != 'z') continue;
        for (std::size_t at = 0; at < 9; ++at) {
            const std::string text = std::string(at, 'a') + static_cast<char>(c) + "bcdefgh\xc3\xa9ijklmnop";
            escapes.report->summary.push_back(text);
            everyPlace += text;
        }
    }
    escapes.report->changes.push_back({everyPlace, everyPlace});

    // bare has neither provenance nor report, empty has an empty report with restore provenance,
    // and named adds a name and the sent state.
    SnapshotRecord bare;
    bare.snapshotFilename = "a.plist";
    bare.udid = "UD";
    SnapshotRecord empty = bare;
    empty.report.emplace();
    empty.provenance = SnapshotProvenance::restore();
    SnapshotRecord named = real;
    named.deviceName = "Demo iPhone";
    named.sendState = SendState::sent;

    for (const auto& [name, record] :
         std::vector<std::pair<const char*, SnapshotRecord>>{{"large screen", real},
                                                             {"awkward texts", odd},
                                                             {"escapes at every place", escapes},
                                                             {"no report", bare},
                                                             {"named", named},
                                                             {"empty report", empty}}) {
        // encode must equal, byte for byte, the library's two-space rendering of toJson for every
        // record kind.
        EXPECT_EQ(record.encode(), tessellon::jsonText(record.toJson(), {.indent = 2})) << name;
        // A writer renders the plan's members while the device settles: the text is the same.
        if (record.report) {
            // encodeAround gives the record text before and after the plan part; joined around
            // renderPlanPart, it must equal encode.
            const SnapshotRecord::TextAround around = record.encodeAround();
            EXPECT_EQ(around.before + SnapshotRecord::renderPlanPart(*record.report) + around.after, record.encode())
                << name;
        }
    }
}
