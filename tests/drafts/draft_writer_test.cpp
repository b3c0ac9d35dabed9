/*
 * Checks that DraftWriter, which returns a draft as a run of byte pieces whose total length equals
 * its size(), produces a binary property list that decodes to the same record DraftStore::save
 * writes. The fixture joins the pieces and reads the object reference width from the plist
 * trailer. It then compares decoded values rather than bytes, so the writer may order objects its
 * own way. Seeded random layouts drive one writer through long edit sessions and across reference
 * widths of one, two and four bytes. A last test saves through the writer into a store and reads
 * the draft back.
 */
#include "tessellon/drafts/draft_writer.h"

#include "tessellon/drafts/draft_store.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/snapshots/snapshot.h"

#include "support/layout_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tessellon;
using namespace tessellon::build;

namespace {

// Display names drawn at random, including accented and CJK text, an empty name and one built from
// escaped bytes, so byte and character lengths differ.
const char* const names[] = {"Mail", "Zürich", "Café 2", "", "日本語", "\xF0\x9F\x8D\x8E Fruit", "Notes"};

// Each optional field gets its own draw: another bundle identifier one time in four, a version or
// icon date one in two, an unread iconType key one in five. Every draw uses the shared generator,
// so a seed fixes the app.
App fullApp(std::mt19937& random, int n) {
    App a = app("com.bench.app" + std::to_string(n), std::string(names[random() % std::size(names)]));
    a.bundleIdentifier = random() % 4 == 0 ? "com.other." + std::to_string(n) : a.displayIdentifier;
    if (random() % 2 == 0) a.bundleVersion = std::to_string(random() % 3) + ".0";
    if (random() % 2 == 0) a.iconModDate = Date(787'000'000.0 + static_cast<double>(random() % 100));
    if (random() % 5 == 0) a.extra["iconType"] = str("app");
    return a;
}

// One draw of eight picks the kind: 0 gives a folder with one app, 1 a widget, 2 unread keys, and
// 3 to 7 an app, so five eighths are apps. Case 2 numbers its entry before incrementing counter;
// the others number it after.
LayoutEntry randomEntry(std::mt19937& random, int& counter) {
    switch (random() % 8) {
    case 0: {
        // In this order, whatever order a compiler gives arguments: the seeds pick the same layouts.
        App inside = fullApp(random, ++counter);
        const char* name = names[random() % std::size(names)];
        return folder(name, {{std::move(inside)}, {}});
    }
    case 1: return widget("small", "com.w" + std::to_string(++counter));
    case 2: return unknown(dict({{"iconType", str("future")}, {"n", integer(counter++)}}));
    default: return fullApp(random, ++counter);
    }
}

Page randomPage(std::mt19937& random, int& counter, std::size_t most) {
    Page p;
    // The count runs from 0 to most inclusive, so a page may be empty; with most 4, random() % 5
    // gives 0 to 4.
    for (std::size_t n = random() % (most + 1); n > 0; --n) p.entries.push_back(randomEntry(random, counter));
    return p;
}

HomeScreenLayout randomLayout(std::mt19937& random, int& counter, std::size_t pages, std::size_t entries) {
    HomeScreenLayout l;
    l.dock = randomPage(random, counter, 4);
    for (std::size_t i = 0; i < pages; ++i) l.pages.push_back(randomPage(random, counter, entries));
    return l;
}

// The draft as DraftStore::save(draft) writes it, and as the writer writes it.
class DraftWriterTest : public testing::Test {
protected:
    // Writes through a fresh store under the fixture's folder and reads the file back as the
    // reference; each call overwrites that device's previous file.
    Bytes general(const Draft& draft) const {
        const DraftStore store(temp.path() / "general");
        store.save(draft);
        return fileio::readFile(store.file(draft.udid));
    }
    static Bytes written(DraftWriter& writer, const Draft& draft) {
        Bytes joined;
        for (const std::string_view piece : writer.write(draft))
            joined.insert(joined.end(), piece.begin(), piece.end());
        // The joined length must equal size(), so the length the writer reports is the length a
        // file would receive.
        EXPECT_EQ(joined.size(), writer.size());
        return joined;
    }
    // Both read back as one and the same record; the reference width of the writer's is noted.
    void expectSameRecord(DraftWriter& writer, const Draft& draft) {
        const Bytes mine = written(writer, draft);
        ASSERT_GE(mine.size(), 32u);
        // A binary plist ends in a 32-byte trailer whose eighth byte is the object reference size,
        // hence the minimum of 32 and the index size - 25.
        widths.insert(mine[mine.size() - 25]);
        // Compared after decoding, so both must hold the same values while their byte layouts may
        // differ.
        ASSERT_EQ(PlistValue::fromPlistData(mine), PlistValue::fromPlistData(general(draft)));
    }

    test_support::TempFolder temp;
    std::set<int> widths;
};

} // namespace

TEST_F(DraftWriterTest, WritesTheRecordTheStoreWrites) {
    HomeScreenLayout base = layout(dock{app("com.apple.mobilesafari", "Safari")},
                                   pages{{app("com.apple.Maps"), folder("Games", {{app("com.a.chess")}, {}}),
                                          widget("small", "com.apple.weather"), stack("medium", "s", {"a", "b"})},
                                         {}});
    base.pages[0].entries.push_back(unknown(dict({{"iconType", str("future")}, {"n", integer(7)}})));
    HomeScreenLayout edited = base;
    std::swap(edited.pages[0].entries[0], edited.pages[0].entries[1]);
    edited.pages.push_back(page({app("com.apple.Notes", "Notizen \xF0\x9F\x93\x9D")}));
    // clang-format off
    const struct { const char* name; Draft draft; } cases[] = {
        {"a draft", Draft{"00008110-000A", Date(787'000'000.5), base, edited}},
        {"nothing but empty lists", Draft{"00008110-000A", Date(0), HomeScreenLayout{}, HomeScreenLayout{}}},
        {"odd texts", Draft{"00008110-000B", Date(-1.5), layout(dock{app("", "")}, pages{{app("日本", "\xF0\x9F\x8D\x8E")}}), base}},
        {"a device named like a key", Draft{"udid", Date(1), base, base}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DraftWriter fresh;
        expectSameRecord(fresh, c.draft);
        // The second write runs after prepare() with the draft's own layouts; the cold write and
        // the primed write must both match the store.
        fresh.prepare(c.draft.layout, c.draft.baseline);
        expectSameRecord(fresh, c.draft);
    }
}

// One writer through a session of edits: pages kept, changed, inserted, removed and moved,
// the baseline replaced by what was written, the edits taken back, the device renamed.
TEST_F(DraftWriterTest, FollowsRandomEditsPageByPage) {
    // Fixed seed: the 300 steps repeat on every run, so a failing step number always names the
    // same state.
    std::mt19937 random(1215);
    int counter = 0;
    Draft draft{"00008110-000A", Date(787'000'000), randomLayout(random, counter, 3, 6), {}};
    draft.layout = draft.baseline;
    DraftWriter writer;
    writer.prepare(draft.baseline, draft.layout);
    for (int step = 0; step < 300; ++step) {
        PageList& pages = draft.layout.pages;
        // at is 0 for an empty list, so case 3 can still insert a first page; the other cases
        // check for emptiness before indexing.
        const std::size_t at = pages.empty() ? 0 : random() % pages.size();
        switch (random() % 10) {
        case 0:
        case 1:
            if (!pages.empty()) pages[at].entries.push_back(randomEntry(random, counter));
            break;
        case 2:
            if (!pages.empty() && !pages[at].entries.empty()) pages[at].entries.erase(pages[at].entries.begin());
            break;
        case 3: pages.insert(pages.cbegin() + static_cast<std::ptrdiff_t>(at), randomPage(random, counter, 20)); break;
        case 4:
            // The pages after it move up a place, unchanged.
            if (!pages.empty()) pages.erase(pages.cbegin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 5: draft.baseline = draft.layout; break;
        case 6: draft.layout = draft.baseline; break;
        case 7: draft.layout.dock = randomPage(random, counter, 4); break;
        case 8:
            // One time in four the device takes one of two names, so the udid sometimes changes
            // between writes.
            if (random() % 4 == 0) draft.udid = random() % 2 ? "00008110-000A" : "00008110-000B";
            break;
        default: break; // the same draft, later
        }
        // savedAt moves on every step, so even an unchanged layout yields a different record.
        draft.savedAt = Date(787'000'000 + step);
        SCOPED_TRACE(testing::Message() << "step " << step << ", " << pages.size() << " pages");
        // Later steps build on this one, so the loop stops at the first record that differs.
        ASSERT_NO_FATAL_FAILURE(expectSameRecord(writer, draft));
    }
    // The lists grew past one byte's worth of objects and back.
    EXPECT_TRUE(widths.contains(1) && widths.contains(2)) << widths.size();
}

// Objects counted past what two bytes can name and back: every reference changes its width.
TEST_F(DraftWriterTest, FollowsLayoutsAcrossTheWidthsOfTheirReferences) {
    std::mt19937 random(64);
    int counter = 0;
    Draft draft{"00008110-000A", Date(787'000'000), randomLayout(random, counter, 150, 24), {}};
    draft.layout = draft.baseline;
    DraftWriter writer;
    expectSameRecord(writer, draft);
    // A page in front shifts every later page before the growth rounds begin.
    draft.layout.pages.insert(draft.layout.pages.cbegin(), randomPage(random, counter, 24));
    // Four-byte references mean more than 65535 objects; each round adds 200 pages until a record
    // reaches that.
    while (!widths.contains(4)) {
        for (int i = 0; i < 200; ++i) draft.layout.pages.push_back(randomPage(random, counter, 24));
        ASSERT_NO_FATAL_FAILURE(expectSameRecord(writer, draft));
    }
    // Objects added in front: every later page is placed again at four bytes a reference.
    draft.layout.pages[0].entries.push_back(randomEntry(random, counter));
    draft.layout.pages[0].entries.push_back(folder("Zürich", {{app("com.x")}, {app("com.y")}}));
    expectSameRecord(writer, draft);
    draft.layout.pages.erase(draft.layout.pages.cbegin() + 1, draft.layout.pages.cend());
    expectSameRecord(writer, draft);
    draft.baseline = draft.layout;
    expectSameRecord(writer, draft);
    EXPECT_EQ(widths, (std::set<int>{1, 2, 4}));
}

TEST_F(DraftWriterTest, TheStoreKeepsWhatTheWriterWrote) {
    std::mt19937 random(7);
    int counter = 0;
    const DraftStore store(temp.path() / "Drafts");
    DraftWriter writer;
    Draft draft{"00008110-000A", Date(787'000'000.5), randomLayout(random, counter, 4, 10), {}};
    draft.layout = draft.baseline;
    draft.layout.pages[1].entries.push_back(app("com.apple.Notes"));
    // This overload writes through the caller's writer, which the next save reuses.
    store.save(draft, writer);
    EXPECT_EQ(store.load(draft.udid), draft);
    draft.layout.pages.erase(draft.layout.pages.cbegin());
    store.save(draft, writer);
    EXPECT_EQ(store.load(draft.udid), draft);
    // One file after two saves: the second replaced the first and left nothing beside it.
    EXPECT_EQ(fileio::listNames(store.root()), std::vector<std::string>{"00008110-000A.plist"});

    // Refusals as the store's own: a device that names no file, a draft over the bound.
    Draft nameless = draft;
    nameless.udid = "..";
    EXPECT_THROW(store.save(nameless, writer), SnapshotError);
    // Second store on the same folder with a 4096-byte bound; the blob alone fills it, so the
    // record exceeds the bound.
    const DraftStore small(temp.path() / "Drafts", 4096);
    Draft huge = draft;
    huge.layout.pages[0].entries.push_back(unknown(dict({{"blob", PlistValue::data(Bytes(4096, 0x5a))}})));
    try {
        small.save(huge, writer);
        ADD_FAILURE() << "saved";
    } catch (const DraftError& error) {
        EXPECT_EQ(error.kind(), DraftError::Kind::tooLarge);
    }
    // The refused save left the earlier file in place, and the first store still reads it.
    EXPECT_EQ(store.load(draft.udid), draft);
}
