/*
 * Tests IconPlaceholderDetector, which fingerprints icon bytes with lowercase hex SHA-256. An
 * image counts as a placeholder when its fingerprint is a known template, or once the same bytes
 * have come from at least a threshold number of distinct identifiers. When a fingerprint is first
 * learned this way, the identifiers already seen with it are reported for reclassification.
 * Purging deletes cached .png files whose contents match a known or learned fingerprint, without
 * following symbolic links. Files are written into a temporary folder that TempFolder provides.
 */
#include "tessellon/fileio/file_io.h"
#include "tessellon/icons/icon_placeholder_detector.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tessellon;
namespace fs = std::filesystem;

namespace {

// Copies the characters only, with no terminator, so fingerprints depend on the visible text
// alone.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A temporary folder of our own, removed at the end, with a way to drop files in.
struct IconFolder : test_support::TempFolder {
    // Opens the file in binary mode so bytes pass unchanged, creating or truncating it. The stream
    // is closed and flushed at the end of the call, before any test reads the file.
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(path() / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

} // namespace

// The expected values are fixed digests written as 64 lowercase hex characters; the empty input
// still has a fingerprint.
TEST(IconPlaceholderDetector, FingerprintIsLowercaseHexSha256) {
    EXPECT_EQ(IconPlaceholderDetector::fingerprint({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(IconPlaceholderDetector::fingerprint(bytesOf("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Any threshold below 2, including 0 and negatives, is raised to 2, while larger values are kept
// as given.
TEST(IconPlaceholderDetector, ThresholdIsAtLeastTwo) {
    struct Case {
        int given;
        int kept;
    };
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{5, 5}, Case{-3, 2}}) {
        EXPECT_EQ(IconPlaceholderDetector({}, c.given).sharedIdentifierThreshold(), c.kept) << c.given;
    }
}

// A known template is a placeholder at first sight, with nothing to reclassify, and the identifier
// is still recorded under its fingerprint. The built-in set holds exactly one fingerprint.
TEST(IconPlaceholderDetector, KnownTemplateIsRecognisedAndRecorded) {
    const Bytes template_ = bytesOf("the device's placeholder");
    const std::string print = IconPlaceholderDetector::fingerprint(template_);
    IconPlaceholderDetector detector({print}, 3);
    const auto result = detector.classify(template_, "com.a");
    EXPECT_EQ(result,
              (IconPlaceholderDetector::Classification{print, IconPlaceholderDetector::Reason::knownTemplate(), {}}));
    EXPECT_EQ(detector.identifiers(print), std::set<std::string>{"com.a"});
    EXPECT_TRUE(detector.isKnownPlaceholder(template_));
    EXPECT_EQ(IconPlaceholderDetector::builtInFingerprints().size(), 1u);
    EXPECT_TRUE(IconPlaceholderDetector::builtInFingerprints().contains(
        "23afb6c81923adbbdda73a85c260546e4cff10f2789ac58e0872534a115c47c3"));
}

// With threshold 2, the second distinct identifier turns the bytes into a learned placeholder and
// reports the first one. The third is a placeholder too, but has nothing left to report, since
// com.a was already handed back.
TEST(IconPlaceholderDetector, LearnsSharedBytesAtTheThreshold) {
    const Bytes shared = bytesOf("same bytes for everyone");
    const std::string print = IconPlaceholderDetector::fingerprint(shared);
    struct Step {
        std::string identifier;
        std::optional<IconPlaceholderDetector::Reason> placeholder;
        std::vector<std::string> reclassified;
    };
    // clang-format off
    const std::vector<Step> threshold2 = {
        {"com.a", std::nullopt, {}},
        {"com.a", std::nullopt, {}},  // the same identifier again never counts twice
        {"com.b", IconPlaceholderDetector::Reason::sharedBy(2), {"com.a"}},
        {"com.c", IconPlaceholderDetector::Reason::sharedBy(3), {}},
    };
    // clang-format on
    IconPlaceholderDetector detector({}, 2);
    for (const Step& step : threshold2) {
        EXPECT_EQ(detector.classify(shared, step.identifier),
                  (IconPlaceholderDetector::Classification{print, step.placeholder, step.reclassified}))
            << step.identifier;
    }
    EXPECT_EQ(detector.learnedFingerprints(), std::set<std::string>{print});

    // With three, the first two are told their images are fine and later reclassified in order.
    IconPlaceholderDetector app(IconPlaceholderDetector::builtInFingerprints(), 3);
    EXPECT_FALSE(app.classify(shared, "com.z").isPlaceholder());
    EXPECT_FALSE(app.classify(shared, "com.m").isPlaceholder());
    EXPECT_FALSE(app.isKnownPlaceholder(shared));
    const auto third = app.classify(shared, "com.b");
    EXPECT_EQ(third.placeholder, IconPlaceholderDetector::Reason::sharedBy(3));
    EXPECT_EQ(third.reclassified, (std::vector<std::string>{"com.m", "com.z"}));
    EXPECT_TRUE(app.isKnownPlaceholder(shared));
    EXPECT_TRUE(app.isKnownPlaceholderFingerprint(print));
}

TEST(IconPlaceholderDetector, UnseenFingerprintHasNoIdentifiers) {
    IconPlaceholderDetector detector({}, 3);
    EXPECT_TRUE(detector.identifiers(IconPlaceholderDetector::fingerprint(bytesOf("x"))).empty());
}

TEST(IconPlaceholderDetector, ReasonDescriptions) {
    EXPECT_EQ(IconPlaceholderDetector::Reason::sharedBy(3).description(), "same bytes as 3 identifiers");
    EXPECT_EQ(IconPlaceholderDetector::Reason::knownTemplate().description(), "known template");
}

// Only regular files whose extension is exactly lowercase .png and whose bytes match a known or
// learned fingerprint are deleted. c.PNG, d.txt, a file named just .png (which std::filesystem
// treats as having no extension), a real icon and a directory all survive. Removed paths come back
// sorted by name, although b.png was written before a.png.
TEST(IconPlaceholderDetector, PurgeRemovesKnownAndLearnedPngFilesInNameOrder) {
    const Bytes known = bytesOf("template bytes");
    const Bytes learned = bytesOf("learned bytes");
    const Bytes real = bytesOf("a real icon");
    IconPlaceholderDetector detector({IconPlaceholderDetector::fingerprint(known)}, 2);
    detector.classify(learned, "one");
    detector.classify(learned, "two");

    IconFolder folder;
    folder.write("b.png", known);
    folder.write("a.png", known);
    folder.write("c.PNG", known);
    folder.write("d.txt", known);
    folder.write(".png", known);
    folder.write("e.png", learned);
    folder.write("f.png", real);
    fs::create_directory(folder.path() / "g.png");

    // A copy taken before the purge is compared afterwards to show that purging records no new
    // identifiers or fingerprints.
    const auto before = detector;
    const auto removed = detector.purgeKnownPlaceholders(folder.path());
    EXPECT_EQ(removed,
              (std::vector<fs::path>{folder.path() / "a.png", folder.path() / "b.png", folder.path() / "e.png"}));
    for (const char* kept : {"c.PNG", "d.txt", ".png", "f.png", "g.png"}) {
        EXPECT_TRUE(fs::exists(folder.path() / kept)) << kept;
    }
    EXPECT_FALSE(fs::exists(folder.path() / "a.png"));
    EXPECT_EQ(detector, before); // the sweep records nothing
}

// A folder that does not exist yields an empty result, while a path that is a regular file throws
// filesystem_error.
TEST(IconPlaceholderDetector, PurgeOfMissingFolderIsEmptyAndOfAFileFails) {
    IconPlaceholderDetector detector(IconPlaceholderDetector::builtInFingerprints(), 3);
    IconFolder folder;
    EXPECT_TRUE(detector.purgeKnownPlaceholders(folder.path() / "absent").empty());
    folder.write("plain", bytesOf("x"));
    EXPECT_THROW(detector.purgeKnownPlaceholders(folder.path() / "plain"), fs::filesystem_error);
}

// The cache lives in the data folder: a link planted on the way to it, or in it, is never
// followed, so nothing outside it is removed.
TEST(IconPlaceholderDetector, PurgeNeverRemovesThroughALink) {
    // For each case, a link is planted at one point of the data-folder path, with matching
    // template bytes both outside the data folder and outside the device folder.
    const Bytes known = bytesOf("template bytes");
    IconPlaceholderDetector detector({IconPlaceholderDetector::fingerprint(known)}, 3);
    struct Case {
        const char* name;
        // From the data folder to the device's cache folder; the link stands at the end.
        std::vector<std::string> linkedFolder;
        bool linkedFile;
    };
    // A link standing in for the device folder or the cache folder makes the purge throw. A linked
    // cached file is skipped, so the purge returns nothing.
    const std::vector<Case> cases = {
        {"the device's folder", {"IconCache", "U"}, false},
        {"the cache folder", {"IconCache"}, false},
        {"a cached file", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IconFolder temp;
        const fs::path outside = temp.path() / "outside";
        fs::create_directories(outside / "U");
        const fs::path cache = temp.path() / "Quorvane" / "IconCache" / "U";
        // The data folder is set up with guardDataFolder before any link is planted.
        fileio::guardDataFolder(temp.path() / "Quorvane");
        for (const fs::path& folder : {outside, outside / "U"}) {
            std::ofstream(folder / "a.png", std::ios::binary) << "template bytes";
        }
        fs::path linked = temp.path() / "Quorvane";
        for (const std::string& part : c.linkedFolder) linked /= part;
        if (c.linkedFile) {
            fs::create_directories(cache);
            fs::create_symlink(outside / "a.png", cache / "a.png");
            EXPECT_TRUE(detector.purgeKnownPlaceholders(cache).empty());
        } else {
            fs::create_directories(linked.parent_path());
            // A two-part path links to outside/U and a one-part path links to outside, so the
            // link's target holds a matching a.png either way.
            fs::create_symlink(c.linkedFolder.size() == 2 ? outside / "U" : outside, linked);
            EXPECT_ANY_THROW(detector.purgeKnownPlaceholders(cache));
        }
        // Both outside copies must survive every case, whether the purge threw or returned empty.
        EXPECT_TRUE(fs::exists(outside / "a.png"));
        EXPECT_TRUE(fs::exists(outside / "U" / "a.png"));
    }
}
