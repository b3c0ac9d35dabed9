// The icon store over the device in memory with a manual clock: retries, misses, placeholders,
// the disk cache and its log lines.
#include "editor_kit_support.h"
#include "editor_test_access.h"
#include "icon_store_probe.h"

#include "support/file_bytes.h"
#include "tessellon/icons/icon_placeholder_detector.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <algorithm>

namespace quorvane::testing {
namespace {

using tessellon::Bytes;
using tessellon::IconLoadState;

const QString kIcons = "com.fennimoor.quorvane.icons";

Bytes png(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return {bytes.begin(), bytes.end()};
}

class IconStoreTest : public EditorTest {
protected:
    void start(KitDevice device = kitDevice()) {
        host().setIconSettings(iconSettings);
        EditorTest::start(std::move(device));
    }
    IconStore& icons() { return EditorTestAccess::icons(editor()); }
    std::optional<IconLoadState> state(const std::string& id) { return icons().tracker()[id]; }
    bool reaches(const std::string& id, IconLoadState::Kind kind, int attempt = 0) {
        return iconReaches(icons(), id, kind, attempt);
    }
    long iconRequests(const std::string& id) {
        const auto asked = device().iconRequests();
        return std::count(asked.begin(), asked.end(), id);
    }
    std::filesystem::path cacheFolder() { return host().iconCacheFolder(kUdid); }
    QStringList lines() { return logs.texts(kIcons); }
    bool logged(const QString& line) {
        return waitUntil([&] { return lines().contains(line); }, 10.0);
    }

    LogCapture logs;
    IconStoreSettings iconSettings;
    ManualClock& clock = host().manualClock();
    const Bytes red = png(4, 4, Qt::red);
    const Bytes blue = png(2, 2, Qt::blue);
};

TEST_F(IconStoreTest, AnOrdinaryFailureEveryTimeGivesFourRequestsThenAMiss) {
    start();  // no icon bytes: every reply lacks "pngData"
    EXPECT_EQ(icons().icon("com.a"), std::nullopt);
    const double waits[] = {1, 4, 15};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::retrying, attempt + 1));
        EXPECT_EQ(iconRequests("com.a"), attempt);
        clock.advance(waits[attempt - 1]);
    }
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::missed));
    EXPECT_EQ(iconRequests("com.a"), 4);
    EXPECT_EQ(clock.requestedWaits(), (std::vector<double>{1, 4, 15}));
    auto miss = icons().tracker().miss("com.a");
    ASSERT_TRUE(miss);
    EXPECT_EQ(miss->attempts, 4);
    EXPECT_EQ(icons().tracker().missCount(), 1);
    const QString failure = QString::fromStdString(miss->failure.description());
    EXPECT_TRUE(failure.startsWith("reply had no pngData")) << failure.toStdString();
    EXPECT_EQ(lines().mid(0, 4), (QStringList{"miss com.a attempt 1 0 ms: " + failure + " — retry in 1.000000 s",
                                              "miss com.a attempt 2 0 ms: " + failure + " — retry in 4.000000 s",
                                              "miss com.a attempt 3 0 ms: " + failure + " — retry in 15.000000 s",
                                              "gave up com.a after 4 attempt(s), last 0 ms: " + failure}));
    // Asking again for a missed icon starts nothing: a load would have begun in the next turn.
    EXPECT_EQ(icons().icon("com.a"), std::nullopt);
    ASSERT_TRUE(afterPostedEvents());
    EXPECT_EQ(state("com.a")->kind(), IconLoadState::Kind::missed);
    ASSERT_TRUE(afterDeviceQueue(host().executors()));
    EXPECT_EQ(iconRequests("com.a"), 4);
}

TEST_F(IconStoreTest, TheSameBytesForThreeAppsAreAPlaceholder) {
    auto device = kitDevice();
    device.icons = {{"com.a", red}, {"com.b", red}, {"com.c", red}};
    start(device);
    icons().icon("com.a");
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::loaded));
    icons().icon("com.b");
    ASSERT_TRUE(reaches("com.b", IconLoadState::Kind::loaded));
    EXPECT_TRUE(icons().icon("com.a").has_value());
    EXPECT_EQ(test_support::fileBytes(cacheFolder() / "com.b.png"), red);

    icons().icon("com.c");
    ASSERT_TRUE(reaches("com.c", IconLoadState::Kind::retrying, 2));
    EXPECT_EQ(state("com.c")->after(), 2.0);
    const QString size = QString::number(red.size());
    EXPECT_TRUE(lines().contains("placeholder com.c " + size + " bytes 0 ms attempt 1 (same bytes as 3 identifiers)"));
    EXPECT_TRUE(
        lines().contains("placeholder evict com.a: its cached bytes are now shared by 3 identifiers — re-queued"));
    EXPECT_TRUE(
        lines().contains("placeholder evict com.b: its cached bytes are now shared by 3 identifiers — re-queued"));
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / "com.a.png"));
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / "com.b.png"));
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / "com.c.png"));
    // The evicted ones are fetched again and now get the placeholder too.
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::retrying, 2));
    ASSERT_TRUE(reaches("com.b", IconLoadState::Kind::retrying, 2));
    EXPECT_EQ(iconRequests("com.a"), 2);
    EXPECT_EQ(icons().icon("com.a"), std::nullopt);
    // Placeholder retries wait 2, 5, 15 and 45 seconds, then give up.
    int attempt = 2;
    for (double wait : {2.0, 5.0, 15.0, 45.0}) {
        ASSERT_TRUE(reaches("com.c", IconLoadState::Kind::retrying, attempt++));
        clock.advance(wait);
    }
    ASSERT_TRUE(reaches("com.c", IconLoadState::Kind::missed));
    EXPECT_EQ(icons().tracker().miss("com.c")->attempts, 5);
}

// Asked for together, the replies arrive while earlier ones are still being decoded off the GUI
// thread: one learned to be the placeholder meanwhile is still never kept, and every one of
// them is given up in the end, whether fetched or read from the disk cache first.
class IconStorePlaceholderRaceTest : public IconStoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IconStorePlaceholderRaceTest, PlaceholdersLearnedWhileOthersAreDecodedAreAllGivenUp) {
    const std::vector<std::string> ids{"com.a", "com.b", "com.c"};
    if (GetParam())
        for (const auto& id : {ids[1], ids[2]}) test_support::writeFileBytes(cacheFolder() / (id + ".png"), red);
    auto device = kitDevice();
    for (const auto& id : ids) device.icons[id] = red;
    start(device);
    for (const auto& id : ids) icons().icon(id);
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(60);
            return icons().tracker().missCount() == 3;
        },
        10.0));
    for (const auto& id : ids) {
        EXPECT_EQ(icons().icon(id), std::nullopt) << id;
        EXPECT_FALSE(std::filesystem::exists(cacheFolder() / (id + ".png"))) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(FetchedOrCached, IconStorePlaceholderRaceTest, ::testing::Bool());

// Every identifier has a file of its own: two that differ only by "/" and "_" (or by a "%")
// never share one, and real bundle identifiers keep the names they always had.
TEST_F(IconStoreTest, EveryIdentifierIsCachedInAFileOfItsOwn) {
    auto device = kitDevice();
    device.icons = {{"com.evil/bank", red}, {"com.evil_bank", blue}};
    start(device);
    struct Case {
        std::string identifier;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"com.apple.mobilesafari", "com.apple.mobilesafari.png"},
        {"com.example.old_app-2", "com.example.old_app-2.png"},
        {"com.evil_bank", "com.evil_bank.png"},
        {"com.evil/bank", "com.evil%2Fbank.png"},
        {"com.evil%2Fbank", "com.evil%252Fbank.png"},
        {"../../escape", "..%2F..%2Fescape.png"},
        {"caf\u00e9 \\", "caf%C3%A9%20%5C.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(icons().cacheFile(c.identifier), cacheFolder() / c.file) << c.identifier;

    for (const std::string id : {"com.evil/bank", "com.evil_bank"}) {
        icons().icon(id);
        ASSERT_TRUE(reaches(id, IconLoadState::Kind::loaded)) << id;
    }
    EXPECT_EQ(icons().icon("com.evil/bank")->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(icons().icon("com.evil_bank")->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(test_support::fileBytes(cacheFolder() / "com.evil%2Fbank.png"), red);
    EXPECT_EQ(test_support::fileBytes(cacheFolder() / "com.evil_bank.png"), blue);
    EXPECT_TRUE(logged("hit com.evil/bank " + QString::number(red.size()) + " bytes 0 ms attempt 1"));
}

// A device whose identifier names no folder (a path outside the data folder, as a hostile
// device may give) keeps no disk cache: its icons are fetched and shown, and nothing is made or
// written for it anywhere.
TEST_F(IconStoreTest, AnIdentifierThatNamesNoFolderKeepsNoDiskCache) {
    const std::filesystem::path outside = cacheFolder().parent_path().parent_path().parent_path() / "autostart";
    auto device = kitDevice();
    device.udid = outside.string();
    device.icons = {{"com.a", red}};
    start(device);
    EXPECT_TRUE(icons().cacheFile("com.a").empty());
    icons().icon("com.a");
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::loaded));
    EXPECT_TRUE(logged("hit com.a " + QString::number(red.size()) + " bytes 0 ms attempt 1"));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(cacheFolder().parent_path()));
    EXPECT_TRUE(lines().filter("no disk cache: device identifier").size() == 1) << lines().join("\n").toStdString();
}

TEST_F(IconStoreTest, PngsAndCachedIconsOfAnotherFormatBothDecode) {
    QImage bmp(5, 3, QImage::Format_RGB32);
    bmp.fill(Qt::green);
    QByteArray bmpBytes;
    QBuffer out(&bmpBytes);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(bmp.save(&out, "BMP"));
    test_support::writeFileBytes(cacheFolder() / "com.bmp.png", Bytes(bmpBytes.begin(), bmpBytes.end()));
    auto device = kitDevice();
    device.icons = {{"com.png", red}};
    start(device);
    icons().icon("com.bmp");
    icons().icon("com.png");
    ASSERT_TRUE(reaches("com.bmp", IconLoadState::Kind::loaded));
    ASSERT_TRUE(reaches("com.png", IconLoadState::Kind::loaded));
    EXPECT_EQ(icons().icon("com.bmp")->size(), QSize(5, 3));
    EXPECT_EQ(icons().icon("com.bmp")->pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(icons().icon("com.png")->size(), QSize(4, 4));
    EXPECT_EQ(icons().icon("com.png")->pixelColor(0, 0), QColor(Qt::red));
}

// Images are kept no larger than they are drawn (at this screen's pixel ratio of 1), their
// shape kept; smaller ones as they came. The cache keeps the device's bytes.
TEST_F(IconStoreTest, IconsAreKeptAtTheSizeTheyAreDrawn) {
    iconSettings.drawnSide = 30;
    const Bytes square = png(120, 120, Qt::red);
    const Bytes wide = png(120, 60, Qt::blue);
    test_support::writeFileBytes(cacheFolder() / "com.cached.png", wide);
    auto device = kitDevice();
    device.icons = {{"com.fetched", square}, {"com.small", red}};
    start(device);
    for (const char* id : {"com.fetched", "com.cached", "com.small"}) icons().icon(id);
    for (const char* id : {"com.fetched", "com.cached", "com.small"})
        ASSERT_TRUE(reaches(id, IconLoadState::Kind::loaded)) << id;
    EXPECT_EQ(icons().icon("com.fetched")->size(), QSize(30, 30));
    EXPECT_EQ(icons().icon("com.fetched")->pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(icons().icon("com.cached")->size(), QSize(30, 15));
    EXPECT_EQ(icons().icon("com.cached")->pixelColor(15, 7), QColor(Qt::blue));
    EXPECT_EQ(icons().icon("com.small")->size(), QSize(4, 4));
    EXPECT_EQ(test_support::fileBytes(cacheFolder() / "com.fetched.png"), square);
}

TEST_F(IconStoreTest, CachedPlaceholdersAreSweptAndPurgedWhenRead) {
    const Bytes placeholder = png(3, 3, Qt::gray);
    iconSettings.knownFingerprints = {tessellon::IconPlaceholderDetector::fingerprint(placeholder)};
    test_support::writeFileBytes(cacheFolder() / "com.a.png", placeholder);
    test_support::writeFileBytes(cacheFolder() / "com.b.png", blue);
    auto device = kitDevice();
    device.icons = {{"com.a", red}};
    start(device);
    const QString folder = QString::fromStdString(cacheFolder().string());
    EXPECT_TRUE(logged("placeholder sweep removed 1 cached file(s) from " + folder));
    EXPECT_TRUE(lines().contains("placeholder purged com.a.png from disk cache (known template)"));
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / "com.a.png"));
    EXPECT_TRUE(std::filesystem::exists(cacheFolder() / "com.b.png"));

    // One that survived the sweep is purged when it is read, then fetched.
    test_support::writeFileBytes(cacheFolder() / "com.a.png", placeholder);
    icons().icon("com.a");
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::loaded));
    EXPECT_TRUE(lines().contains("placeholder purged com.a from disk cache (known template) — fetching"));
    EXPECT_EQ(test_support::fileBytes(cacheFolder() / "com.a.png"), red);
    EXPECT_EQ(iconRequests("com.a"), 1);
}

// A cached file longer than any icon (sparse: its length alone is tried) is not read, by the
// sweep or the load: it is named as damaged, fetched again and replaced; the rest still loads.
TEST_F(IconStoreTest, ACachedFileLongerThanAnyIconIsFetchedAgain) {
    const auto planted = cacheFolder() / "com.a.png";
    test_support::writeFileBytes(planted, blue);
    std::filesystem::resize_file(planted, tessellon::maximumIconFileBytes + 1);
    test_support::writeFileBytes(cacheFolder() / "com.b.png", blue);
    auto device = kitDevice();
    device.icons = {{"com.a", red}};
    start(device);
    icons().icon("com.a");
    icons().icon("com.b");
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::loaded));
    ASSERT_TRUE(reaches("com.b", IconLoadState::Kind::loaded));
    EXPECT_TRUE(lines().contains("damaged com.a.png in disk cache (the file is " +
                                 QString::number(tessellon::maximumIconFileBytes + 1) + " bytes, more than the " +
                                 QString::number(tessellon::maximumIconFileBytes) + " taken) — fetching"));
    EXPECT_EQ(test_support::fileBytes(planted), red);
    EXPECT_EQ(iconRequests("com.a"), 1);
    EXPECT_EQ(iconRequests("com.b"), 0);
    EXPECT_TRUE(lines().contains("hit com.b from disk cache"));
}

TEST_F(IconStoreTest, ASweepThatCannotListTheFolderIsLogged) {
    test_support::writeFileBytes(cacheFolder(), blue);  // a file where the folder should be
    start();
    const QString prefix = "placeholder sweep of " + QString::fromStdString(cacheFolder().string()) + " failed: ";
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& line : lines())
            if (line.startsWith(prefix)) return true;
        return false;
    }));
}

// The cache folder planted as a link to someone's folder: nothing there is read, written
// or swept, and the sweep says why.
TEST_F(IconStoreTest, ACacheFolderThatIsALinkIsNeitherFollowedNorSwept) {
    const Bytes placeholder = png(3, 3, Qt::gray);
    iconSettings.knownFingerprints = {tessellon::IconPlaceholderDetector::fingerprint(placeholder)};
    const std::filesystem::path elsewhere = cacheFolder().parent_path() / "elsewhere";
    test_support::writeFileBytes(elsewhere / "com.a.png", placeholder);
    test_support::writeFileBytes(elsewhere / "com.b.png", blue);
    std::filesystem::create_symlink(elsewhere, cacheFolder());
    auto device = kitDevice();
    device.icons = {{"com.a", red}, {"com.b", red}};
    start(device);
    EXPECT_TRUE(logged("placeholder sweep of " + QString::fromStdString(cacheFolder().string()) +
                       " failed: " + QString::fromStdString(cacheFolder().string()) + " is a symbolic link"));
    icons().icon("com.a");
    icons().icon("com.b");
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::loaded));
    ASSERT_TRUE(reaches("com.b", IconLoadState::Kind::loaded));
    EXPECT_EQ(iconRequests("com.b"), 1);  // not read from the linked folder
    EXPECT_EQ(test_support::fileBytes(elsewhere / "com.a.png"), placeholder);
    EXPECT_EQ(test_support::fileBytes(elsewhere / "com.b.png"), blue);
    EXPECT_TRUE(std::filesystem::is_symlink(cacheFolder()));
}

}  // namespace
}  // namespace quorvane::testing
