#include "support/temp_folder.h"

#include "tessellon/fileio/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tessellon;

namespace {

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
    return text;
}

} // namespace

TEST(FileReadTest, ReadsWholeFilesOfEverySize) {
    const test_support::TempFolder temp;
    // Around the 64 KB step the room grows by, and well past it.
    for (const std::size_t size : {0, 1, 65535, 65536, 65537, 300001}) {
        SCOPED_TRACE(size);
        const auto file = temp.path() / ("f" + std::to_string(size));
        const std::string text = pattern(size);
        std::ofstream(file, std::ios::binary) << text;
        EXPECT_EQ(fileio::readText(file), text);
        EXPECT_EQ(fileio::readFile(file), Bytes(text.begin(), text.end()));
    }
}

TEST(FileReadTest, HoldsExactlyComparesEveryByte) {
    const test_support::TempFolder temp;
    // Past the piece the file is read in, so that a difference lies in a later piece.
    const std::string text = pattern(600001);
    const auto file = temp.path() / "f";
    std::ofstream(file, std::ios::binary) << text;
    std::string lastDiffers = text;
    lastDiffers.back() = '!';
    std::string firstDiffers = text;
    firstDiffers.front() = '!';
    struct Case {
        const char* name;
        std::string data;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"the same", text, true},
        {"one byte short", text.substr(0, text.size() - 1), false},
        {"one byte more", text + "x", false},
        {"the last byte differs", lastDiffers, false},
        {"the first byte differs", firstDiffers, false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileio::holdsExactly(file, c.data), c.holds) << c.name;
        // The same data in pieces: cut at either side of a read's end, with empty pieces
        // at the ends and between.
        const std::string_view data = c.data;
        const std::size_t readPiece = 256 * 1024;
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, readPiece - 1, readPiece, readPiece + 1, data.size()}) {
            cut = std::min(cut, data.size());
            const std::vector<std::string_view> pieces = {"", data.substr(0, cut), "", data.substr(cut), ""};
            EXPECT_EQ(fileio::holdsExactly(file, pieces), c.holds) << c.name << ", cut at " << cut;
        }
    }

    const auto empty = temp.path() / "empty";
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_TRUE(fileio::holdsExactly(empty, ""));
    EXPECT_FALSE(fileio::holdsExactly(empty, "x"));
    EXPECT_THROW((void)fileio::holdsExactly(temp.path() / "absent", ""), std::system_error);
}

TEST(FileReadTest, ReadsFilesThatReportNoLength) {
    // /proc files say they are empty and are not.
    const std::string status = fileio::readText("/proc/self/status");
    EXPECT_NE(status.find("VmRSS:"), std::string::npos);
}

// A file longer when read than its length said, as one that grows while it is read: the limit
// holds for the bytes read, not only for the length looked at first.
TEST(FileReadTest, ALimitHoldsForWhatIsReadToo) {
    const std::uintmax_t limit = 64;
    ASSERT_GT(fileio::readText("/proc/self/status").size(), limit);
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "bytes");
        try {
            if (text) (void)fileio::readText("/proc/self/status", limit);
            else (void)fileio::readFile("/proc/self/status", limit);
            ADD_FAILURE() << "read whole";
        } catch (const fileio::FileTooLargeError& error) {
            EXPECT_GT(error.size(), limit);
            EXPECT_EQ(error.limit(), limit);
        }
    }
}

TEST(FileReadTest, AMissingFileIsNoSuchFile) {
    const test_support::TempFolder temp;
    try {
        (void)fileio::readText(temp.path() / "absent");
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_TRUE(fileio::isNoSuchFile(error));
    }
}

// A write goes through a temporary file beside the target; whether the write ends in place or
// fails, no temporary is left in the folder.
TEST(FileWriteTest, AWriteLeavesOnlyItsFileWhetherItLandsOrFails) {
    const test_support::TempFolder temp;
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto file = temp.path() / "record.json";
    fileio::writeAtomically(file, "first");
    fileio::writeAtomically(file, "second");
    EXPECT_EQ(fileio::readText(file), "second");
    const std::vector<std::string_view> pieces = {"th", "", "ird"};
    fileio::writeAtomically(file, pieces);
    EXPECT_EQ(fileio::readText(file), "third");
    EXPECT_EQ(names(), std::vector<std::string>{"record.json"});

    // A folder in the target's place refuses the final rename.
    const auto blocked = temp.path() / "taken";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_THROW(fileio::writeAtomically(blocked, "data"), std::system_error);
    EXPECT_EQ(names(), (std::vector<std::string>{"record.json", "taken"}));
}

TEST(FileReadTest, EndsAndLimitedReads) {
    const test_support::TempFolder temp;
    const std::string text = pattern(100);
    const auto file = temp.path() / "f";
    std::ofstream(file, std::ios::binary) << text;
    const auto bytes = [](const std::string& part) { return Bytes(part.begin(), part.end()); };

    const fileio::FileEnds ends = fileio::readEnds(file, 8);
    EXPECT_EQ(ends.size, 100u);
    EXPECT_EQ(ends.head, bytes(text.substr(0, 8)));
    EXPECT_EQ(ends.tail, bytes(text.substr(92)));
    // Shorter than the ends asked for: both are the whole file.
    const fileio::FileEnds whole = fileio::readEnds(file, 400);
    EXPECT_EQ(whole.head, bytes(text));
    EXPECT_EQ(whole.tail, bytes(text));

    EXPECT_EQ(fileio::readFile(file, 100), bytes(text));
    try {
        fileio::readFile(file, 99);
        ADD_FAILURE();
    } catch (const fileio::FileTooLargeError& error) {
        EXPECT_EQ(error.size(), 100u);
        EXPECT_EQ(error.limit(), 99u);
    }
}
