// Each kind of failure as the library raises it, met by the editor's Write: where the app shows
// it and what it says. The rows are the table the agent server and the CLI answer by.
#include "editor/editor_kit_support.h"
#include "support/failure_verdicts.h"

#include "tessellon/operations/layout_editing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

namespace quorvane::testing {
namespace {

// Where the app shows a failure of a write.
enum class Shown {
    underTheEditor,     // the edit error line
    refusalAlert,       // the write-failure alert, as a refusal with nothing written
    writeFailureAlert,  // the write-failure alert, worded from the failed write's phase
};

struct AppAnswer {
    Shown shown = Shown::underTheEditor;
    std::string sentence;
};

// The app's answer to a row: its own words where it has them (a device named, another write
// holding it); else the message every front end gives, as a sentence, except that a fault of
// the program keeps its own text.
AppAnswer appAnswer(const FailureVerdict& verdict) {
    const std::string code = verdict.code;
    if (code == "write_unverified") return {Shown::writeFailureAlert, {}};
    // clang-format off
    static const std::map<std::string, AppAnswer> own = {
        {"untrusted", {Shown::underTheEditor,
         "Test Phone has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again."}},
        {"trust refused", {Shown::underTheEditor,
         "Test Phone no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust."}},
        {"device busy", {Shown::refusalAlert,
         "Another write to Test Phone is in progress, by a process whose record cannot be read; nothing was written."}},
    };
    // clang-format on
    if (const auto it = own.find(verdict.name); it != own.end()) return it->second;
    std::string sentence = verdict.message;
    if (code != "internal_error") {
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        if (std::string(".?!").find(sentence.back()) == std::string::npos) sentence += '.';
    }
    return {Shown::underTheEditor, sentence};
}

// The app sets off the path a data-folder failure names with isolates, as it does every name; the
// words around it are the message every front end gives.
std::string withoutIsolates(std::string text) {
    for (const std::string mark : {"\u2068", "\u2069"}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.erase(at, mark.size());
    }
    return text;
}

class EditorFailureTest : public EditorTest {
protected:
    // Moves the first app one place on and plans the write.
    void editAndPlan() {
        start();
        editor().edit(editor().session().undoStack(), [](tessellon::HomeScreenLayout& layout) {
            tessellon::LayoutEdits::move(layout, tessellon::EntryLocation::page(0, 0),
                                         tessellon::EntryLocation::page(0, 1));
        });
        editor().makePlan();
        ASSERT_TRUE(idle());
        ASSERT_TRUE(editor().writeFlow().plan());
    }
    // Edits and plans; the Write then meets `failure` when it reads the device.
    void writeMeeting(std::exception_ptr failure) {
        ASSERT_NO_FATAL_FAILURE(editAndPlan());
        device().failNextRead(std::move(failure));
        editor().execute(*editor().writeFlow().plan());
        ASSERT_TRUE(idle());
    }
};

TEST_F(EditorFailureTest, EachKindOfFailureOfAWriteIsShownWhereTheAppShowsItInItsWords) {
    for (const FailureVerdict& verdict : failureVerdicts()) {
        // Only the library's failures reach the editor: the device queue carries exceptions.
        if (std::string(verdict.name) == "a foreign failure") continue;
        SCOPED_TRACE(verdict.name);
        writeMeeting(verdict.error);
        const AppAnswer expected = appAnswer(verdict);
        const WriteFlow& flow = editor().writeFlow();
        EXPECT_FALSE(flow.writeInFlight());
        EXPECT_FALSE(flow.report());
        EXPECT_EQ(device().sends(), 0);
        switch (expected.shown) {
        case Shown::underTheEditor: {
            const std::string shown = editor().session().editError().value_or(QString()).toStdString();
            EXPECT_EQ(withoutIsolates(shown), expected.sentence);
            if (expected.sentence.find("(/") != std::string::npos) {  // a path the failure names
                EXPECT_NE(shown.find("\u2068"), std::string::npos);
            }
            EXPECT_FALSE(flow.writeRefusal());
            EXPECT_FALSE(flow.writeFailure());
            break;
        }
        case Shown::refusalAlert:
            EXPECT_EQ(flow.writeRefusal().value_or(QString()).toStdString(), expected.sentence);
            EXPECT_FALSE(editor().session().editError());
            EXPECT_FALSE(flow.writeFailure());
            break;
        case Shown::writeFailureAlert:
            EXPECT_TRUE(flow.writeFailure());
            EXPECT_FALSE(flow.writeRefusal());
            EXPECT_FALSE(editor().session().editError());
            break;
        }
    }
}

// The action's own refusal, not thrown but answered: the device moved on after the plan was
// reviewed, so nothing is written.
TEST_F(EditorFailureTest, AWriteOfAPlanTheDeviceMovedOnFromIsRefused) {
    ASSERT_NO_FATAL_FAILURE(editAndPlan());
    auto elsewhere = deviceLayout();
    elsewhere.pages.at(1).entries.pop_back();
    device().setLayout(elsewhere);
    editor().execute(*editor().writeFlow().plan());
    ASSERT_TRUE(idle());
    EXPECT_EQ(editor().session().editError().value_or(QString()).toStdString(),
              "The device changed since the layout was planned; nothing was written and no snapshot was taken. Run "
              "the write again: it plans against the current state.");
    EXPECT_FALSE(editor().writeFlow().writeRefusal());
    EXPECT_EQ(device().sends(), 0);
    EXPECT_EQ(device().layout(), elsewhere);
}

}  // namespace
}  // namespace quorvane::testing
