// The app's sentence for each kind of failure: the words the agent server and the CLI give.
#include "app/core/bidi.h"
#include "app/core/failure_sentence.h"
#include "support/failure_verdicts.h"
#include "tessellon/fileio/data_folder_error.h"
#include "tessellon/saved_layouts/saved_layout.h"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(FailureSentence, EachKindOfFailureSaysTheServersMessageAsASentence) {
    for (const auto& verdict : testing::failureVerdicts()) {
        SCOPED_TRACE(verdict.name);
        std::string sentence = verdict.message;
        // A fault of the program keeps its own text; every other message becomes a sentence.
        if (std::string(verdict.code) != "internal_error") {
            sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
            if (std::string(".?!").find(sentence.back()) == std::string::npos) sentence += '.';
        }
        // Word for word; a path it names is set off, as names are.
        EXPECT_EQ(withoutIsolation(failureSentence(verdict.error, {})).toStdString(), sentence);
    }
}

TEST(FailureSentence, AFirstRunFailureNamesTheDevice) {
    const auto untrusted = std::make_exception_ptr(tessellon::TransportError::muxError("ReadPairRecord", 2));
    EXPECT_EQ(failureSentence(untrusted, "Kitchen iPad").toStdString(),
              "Kitchen iPad has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again.");
    // The name as the device gave it, shown inert.
    EXPECT_EQ(failureSentence(untrusted, "Evil\u202Egnp.exe\nSecond line").toStdString(),
              "Evil\uFFFDgnp.exe\uFFFDSecond line has not trusted this computer yet. Unlock it, tap Trust when it "
              "asks, then connect again.");
}

// A failed call on the saved layouts names the layout, its device or the library's folder, by
// the same switch over the kind as every other failure; without the call, the server's words.
TEST(FailureSentence, ACallOnTheSavedLayoutsSaysWhatItWasAbout) {
    const auto duplicate = std::make_exception_ptr(tessellon::SavedLayoutError::duplicateName("Morning"));
    const auto folder = std::make_exception_ptr(std::filesystem::filesystem_error(
        "cannot open", "/data/SavedLayouts", std::make_error_code(std::errc::not_a_directory)));
    const FailureSubject library{"", std::nullopt, SavedLayoutsCall{"Work", "Kitchen\u202EiPad", false}};
    const FailureSubject listing{"", std::nullopt, SavedLayoutsCall{std::nullopt, "", true}};
    EXPECT_EQ(failureSentenceFor(duplicate, library).toStdString(),
              "A layout named \"\u2068Morning\u2069\" already exists on \u2068Kitchen\uFFFDiPad\u2069. Names only need "
              "to be unique per device, so pick another name for this one.");
    EXPECT_EQ(failureSentenceFor(folder, library).toStdString(),
              "The saved layouts folder \u2068/data/SavedLayouts\u2069 cannot be used (not a directory). Nothing was "
              "changed.");
    EXPECT_EQ(failureSentenceFor(folder, listing).toStdString(),
              "The saved layouts folder \u2068/data/SavedLayouts\u2069 cannot be read (not a directory).");
    EXPECT_EQ(failureSentence(folder, {}).toStdString(),
              "The data folder cannot be used (\u2068/data/SavedLayouts\u2069: Not a directory); nothing was written.");
}

// A path in the data folder is set off in the sentence as a name is, so that it is heard as it is
// drawn, whichever failure named it.
TEST(FailureSentence, APathItNamesIsSetOff) {
    const std::string path = "/home/ann/data \"q\" & a/Quorvane";
    const auto notFolder = std::make_exception_ptr(tessellon::DataFolderError::notFolder(path));
    const auto unopened = std::make_exception_ptr(
        std::filesystem::filesystem_error("cannot open", path, std::make_error_code(std::errc::permission_denied)));
    EXPECT_EQ(failureSentence(notFolder, {}).toStdString(),
              "The data folder cannot be used (\u2068" + path + "\u2069 is not a folder); nothing was written.");
    EXPECT_EQ(failureSentence(unopened, {}).toStdString(),
              "The data folder cannot be used (\u2068" + path + "\u2069: Permission denied); nothing was written.");
}

// What a device, a file or an agent said reaches the sentence inert wherever it stands: the
// device's name the app hands over, a layout's name, a folder's path, the library's own words.
// The sentence is shown, spoken and logged, so it is one line whose own words keep their order.
TEST(FailureSentence, WhatComesFromOutsideIsInertWhereverItStands) {
    const std::string hostile = "Evil\u202Egnp.exe\u2028SPOOFED\nLINE\x1B[31mRED";
    const std::string shown = "Evil\uFFFDgnp.exe\uFFFDSPOOFED\uFFFDLINE\uFFFD[31mRED";
    const std::string isolatedShown = "\u2068" + shown + "\u2069";
    const auto folder = std::make_exception_ptr(std::filesystem::filesystem_error(
        "cannot open", "/data/" + hostile, std::make_error_code(std::errc::not_a_directory)));
    struct Case {
        const char* name;
        std::exception_ptr error;
        FailureSubject subject;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"not yet trusted", std::make_exception_ptr(tessellon::TransportError::muxError("ReadPairRecord", 2)),
         FailureSubject{hostile, std::nullopt, std::nullopt},
         shown + " has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again."},
        {"trust refused",
         std::make_exception_ptr(tessellon::TransportError::lockdownError("StartSession", "InvalidHostID")),
         FailureSubject{hostile, std::nullopt, std::nullopt},
         shown + " no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust."},
        {"busy", std::make_exception_ptr(tessellon::DeviceBusyError("UDID", std::nullopt, 90)),
         FailureSubject{hostile, std::nullopt, std::nullopt},
         "Another write to " + shown +
             " is in progress, by a process whose record cannot be read; nothing was written."},
        {"a planned layout unreadable", std::make_exception_ptr(tessellon::SavedLayoutError::invalidRecord(hostile)),
         FailureSubject{"Kitchen iPad", hostile, std::nullopt},
         "Saved layout \"" + isolatedShown + "\" could not be read again (Saved layout is unavailable: " + shown +
             ") after this plan was made. Nothing was written. Open Saved Layouts again and plan it afresh."},
        {"a name taken", std::make_exception_ptr(tessellon::SavedLayoutError::duplicateName(hostile)),
         FailureSubject{"", std::nullopt, SavedLayoutsCall{hostile, hostile, false}},
         "A layout named \"" + isolatedShown + "\" already exists on " + isolatedShown +
             ". Names only need to be unique per device, so pick another name for this one."},
        {"a folder", folder, FailureSubject{"", std::nullopt, SavedLayoutsCall{std::nullopt, "", true}},
         "The saved layouts folder \u2068/data/" + shown + "\u2069 cannot be read (not a directory)."},
        {"a fault's own text", std::make_exception_ptr(std::runtime_error(hostile)),
         FailureSubject{hostile, std::nullopt, std::nullopt}, shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureSentenceFor(c.error, c.subject).toStdString(), c.sentence);
    }
}

}  // namespace
}  // namespace quorvane
