/*
 * Tests the saved-layouts sheet against a fake host and a real store kept in a temporary folder.
 * FakeHost stands in for the application: its public fields decide what the sheet learns about the
 * device and the editor, and it records each call the sheet makes as a string in calls. The
 * fixture writes records straight into the same folder through separate SavedLayoutStore objects,
 * as another program would. It opens a sheet, waits until its library is no longer loading, and
 * finds rows and controls by object name. The tests check the order of host calls, the texts
 * shown, refusals, confirmations, tab order and accessible names, and that every dialog stays
 * usable with hostile names.
 */
#include "app/views/review/saved_layout_row_view.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/ui/alert.h"

#include "app_test_support.h"
#include "review_fakes.h"
#include "support/layout_builder.h"
#include "support/temp_folder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/device_identifier.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::childrenOf;
using quorvane::testing::displayedText;
using quorvane::testing::hostileNames;
using quorvane::testing::isolatedName;
using quorvane::testing::LogCapture;
using quorvane::testing::opened;
using quorvane::testing::shownTexts;
using quorvane::testing::showsText;
using quorvane::testing::unusableReason;
using quorvane::testing::waitUntil;
using tessellon::Date;
using tessellon::SavedLayout;
using tessellon::SavedLayoutStore;

// Log category the sheet writes its library messages to; LogCapture is read only under this
// category, so counts such as "size() == 1" ignore other logging.
const char* const kLayoutsCategory = "com.fennimoor.quorvane.layouts";

// Source metadata stored with each record: the given device identifier and optional device name,
// plus a fixed model string and system version that rows show in parentheses after the device
// name. The trailing numbers are passed through unchanged.
tessellon::SavedLayoutSource source(const std::string& udid, std::optional<std::string> name) {
    return {udid, std::move(name), "iPhone15,2", "17.4", {4, 6, 4, 15, 3, 3, 15}};
}

// Every record holds this same encoded layout: one dock app and one page with one app. The tests
// vary only names, devices and dates.
tessellon::PlistValue state() {
    using namespace tessellon::build;
    return tessellon::LayoutCodec::encode(layout(dock{app("com.dock")}, pages{{app("com.one")}}));
}

// The application as the library window sees it.
class FakeHost : public SavedLayoutsHost {
public:
    // The host's store and the fixture's root() name the same folder, so a record the host saves
    // is seen by the sheet's next read and by direct loads in the tests.
    explicit FakeHost(fs::path root) : store(std::move(root)) {}

    // Returned by hasEditor(). False means no save button, a footer asking to connect, and
    // noDevice rows.
    bool editor = true;
    // Compared with each record's source identifier: records saved for "UDID-A" become thisDevice
    // rows, and the others otherDevice rows.
    std::string deviceUDID = "UDID-A";
    QString device = "Ann's iPhone";
    // True disables stage, apply, applyAnyway and the save button, but not the record menu.
    bool isBusy = false;
    // True brings the footer's unapplied note and makes staging ask first through the
    // replace-edits alert.
    bool edits = false;
    // When set, saveCurrentLayout records its call and then rethrows this, so the sheet handles a
    // failed save.
    std::exception_ptr saveFailure;
    // Each host call in the order made: "save:", "stage:" or "plan:" followed by the name, or
    // "close". Tests compare the whole vector to prove both the order and that nothing else was
    // called.
    std::vector<QString> calls;
    SavedLayoutStore store;

    bool hasEditor() const override { return editor; }
    std::string udid() const override { return deviceUDID; }
    QString deviceName() const override { return device; }
    bool busy() const override { return isBusy; }
    bool hasUnappliedEdits() const override { return edits; }
    Task<SavedLayout> saveCurrentLayout(QString name) override {
        // The name is recorded exactly as the sheet passed it. The stored record's name can
        // differ: "  Evening  " arrives here untouched but is read back as "Evening".
        calls.push_back("save:" + name);
        if (saveFailure) std::rethrow_exception(saveFailure);
        // Saves the fixed layout under the device's identifier and current name, so the next read
        // of the library sees the new record.
        co_return store.save(state(), name.toStdString(), source(deviceUDID, device.toStdString()), Date(1), Date(100));
    }
    // clang-format off
    void stageSavedLayout(const SavedLayout& layout) override { calls.push_back("stage:" + QString::fromStdString(layout.name)); }
    void planSavedLayout(const SavedLayout& layout) override { calls.push_back("plan:" + QString::fromStdString(layout.name)); }
    void closeSavedLayouts() override { calls.push_back("close"); }

    // Fields changed directly after a sheet is open go unnoticed. This applies the change, emits
    // changed() so the sheet reads the host again, and then runs the event loop once so any
    // widgets it adds exist before the caller looks them up.
    void set(std::function<void(FakeHost&)> change) {
        change(*this);
        // clang-format on
        emit changed();
        // Widgets added to a shown window appear on the next pass of the event loop.
        QCoreApplication::processEvents();
    }
};

// Starts a task without awaiting it, so a test can begin a refresh and then poll loading().
// OpensWithTheLibrary shows loading() is already true right after the call returns.
Job start(Task<> task) { co_await std::move(task); }

// Fixed locale, time zone and clock, so captured lines format the same on every machine. The clock
// lambda always returns the same instant.
DateTexts dates() {
    return DateTexts("en_US", "UTC",
                     [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1796649845)); });
}

class SavedLayoutsSheetTest : public ::testing::Test {
protected:
    // The library folder inside the temporary folder. It exists only once a save or a test creates
    // it, which lets ALibraryThatCannotBeRead put a plain file at this path.
    fs::path root() const { return temp.path() / "Library"; }

    // Saves through a fresh store on the same root, outside the sheet, as another program would.
    // The store's two dates are created − 1 and created; for example, 10 gives Date(9) and
    // Date(10).
    SavedLayout save(const std::string& name, double created, const std::string& udid = "UDID-A",
                     std::optional<std::string> device = "Ann's iPhone") {
        return SavedLayoutStore(root()).save(state(), name, source(udid, std::move(device)), Date(created - 1),
                                             Date(created));
    }

    // Each sheet gets its own store object on the shared root. Its reveal callback only records
    // the path, so tests can check which file would be shown without opening a file manager.
    std::unique_ptr<SavedLayoutsSheet> make() {
        return std::make_unique<SavedLayoutsSheet>(&host, executors, SavedLayoutStore(root()), dates(),
                                                   [this](const fs::path& path) { revealed.push_back(path); });
    }
    std::unique_ptr<SavedLayoutsSheet> open() { return opened(make()); }
    // Loading is false both before a read starts and after it ends. Callers that have just started
    // a read pair this with a condition on the result.
    static bool settled(SavedLayoutsSheet& sheet) { return !sheet.library().loading(); }
    // Rows built from the answer appear on the next pass of the event loop, so the loop runs once
    // more after loading ends.
    std::unique_ptr<SavedLayoutsSheet> openAndRead() {
        auto sheet = open();
        EXPECT_TRUE(waitUntil([&] { return settled(*sheet); }));
        QCoreApplication::processEvents();
        return sheet;
    }
    // Only rows the sheet shows are counted, so row widgets that are still children but hidden are
    // skipped.
    static std::vector<SavedLayoutRowView*> rows(SavedLayoutsSheet& sheet) {
        std::vector<SavedLayoutRowView*> out;
        for (auto* row : childrenOf<SavedLayoutRowView>(&sheet))
            if (row->isVisibleTo(&sheet)) out.push_back(row);
        return out;
    }
    // Returns the first shown row whose record has this name, or nullptr. Unreadable rows have no
    // layout and are passed over.
    static SavedLayoutRowView* row(SavedLayoutsSheet& sheet, const std::string& name) {
        for (auto* r : rows(sheet))
            if (r->row().layout() && r->row().layout()->name == name) return r;
        return nullptr;
    }
    // A row's rename, delete and reveal actions live in the menu of its "recordMenu" button. Rows
    // without that button, such as unreadable records, give nullptr.
    static QAction* menuItem(SavedLayoutRowView* row, const char* name) {
        auto* button = row->findChild<QToolButton*>("recordMenu");
        return button ? button->menu()->findChild<QAction*>(name) : nullptr;
    }
    // The "description" label of an unavailable-state view such as "empty" or "loadError"; it is
    // assumed present.
    static QString unavailableDescription(QWidget* view) { return view->findChild<QLabel*>("description")->text(); }

    // Declared before host because host's initializer uses temp.path(), and members are
    // initialized in declaration order.
    test_support::TempFolder temp;
    FakeHost host{temp.path() / "Library"};
    Executors executors;
    // Paths given to the reveal callback, in the order the sheet asked.
    std::vector<fs::path> revealed;
};

// Two readable records and one garbage file count as three. Only "Mine" was saved for UDID-A,
// which gives "1 for the connected device".
TEST_F(SavedLayoutsSheetTest, OpensWithTheLibraryAndLogsTheCounts) {
    save("Mine", 10);
    save("Theirs", 20, "UDID-B", "Bob's iPad");
    fs::create_directories(root());
    std::ofstream(root() / "broken.qvlayout") << "garbage";
    LogCapture log;
    auto sheet = make();
    // The dialog's own open(), called without waiting, so the progress view can still be found
    // before the first answer arrives.
    sheet->open();
    // The first read shows the progress state until the event loop delivers its answer (the
    // new widgets themselves are shown by the loop too, so they are looked up, not seen).
    auto* loading = sheet->findChild<QWidget*>("loading");
    ASSERT_NE(loading, nullptr);
    auto* label = loading->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Reading the library\u2026");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    // The single log line marks the first read's answer. The loop then runs once more so the rows
    // exist.
    ASSERT_TRUE(waitUntil([&] { return log.texts(kLayoutsCategory).size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.texts(kLayoutsCategory), QStringList{"opened: 3 record(s), 1 for the connected device"});
    EXPECT_TRUE(showsText(sheet.get(), "Saved layouts"));
    EXPECT_EQ(rows(*sheet).size(), 3u);
    // A later read keeps the list on screen.
    start(sheet->library().refresh());
    EXPECT_TRUE(sheet->library().loading());
    EXPECT_EQ(sheet->findChild<QWidget*>("loading"), nullptr);
    ASSERT_NE(sheet->findChild<QWidget*>("list"), nullptr);
    EXPECT_TRUE(waitUntil([&] { return settled(*sheet); }));
}

// With no editor the sheet offers no save button, and each row is noDevice with only the record
// menu.
TEST_F(SavedLayoutsSheetTest, WithoutADevice) {
    host.editor = false;
    save("Mine", 10);
    LogCapture log;
    auto sheet = openAndRead();
    ASSERT_TRUE(waitUntil([&] { return log.texts(kLayoutsCategory).size() == 1; }));
    // The record was saved for UDID-A, which still matches host.udid(), but with no editor none
    // counts as the connected device's.
    EXPECT_EQ(log.texts(kLayoutsCategory).front(), "opened: 1 record(s), 0 for the connected device");
    EXPECT_EQ(sheet->saveButton(), nullptr);
    EXPECT_TRUE(
        showsText(sheet->findChild<QWidget*>("footer"), "Connect to a device to save its layout or apply one."));
    auto* r = row(*sheet, "Mine");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->row().kind(), SavedLayoutRow::Kind::noDevice);
    EXPECT_TRUE(showsText(r, "Connect to apply"));
    EXPECT_TRUE(showsText(r, "\u2068Ann's iPhone\u2069 (iPhone15,2, iOS 17.4)"));
    EXPECT_EQ(r->findChild<QPushButton*>("stage"), nullptr);
    EXPECT_EQ(r->findChild<QPushButton*>("apply"), nullptr);
    EXPECT_NE(r->findChild<QToolButton*>("recordMenu"), nullptr);

    // The only record is removed through another store with its id and revision. The refresh then
    // shows the empty view, with wording for the no-device case.
    SavedLayoutStore(root()).remove(r->row().layout()->id, r->row().layout()->revision);
    start(sheet->library().refresh());
    ASSERT_TRUE(waitUntil([&] { return settled(*sheet); }));
    auto* empty = sheet->findChild<QWidget*>("empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(showsText(empty, "No saved layouts yet"));
    EXPECT_EQ(unavailableDescription(empty),
              "Connect to a device and use Save Current Layout, or promote a snapshot from the Snapshots sheet.");
}

// An empty library with a device: the empty view points to the save button, and the footer has it
// enabled.
TEST_F(SavedLayoutsSheetTest, EmptyLibraryWithADeviceAndTheFooter) {
    auto sheet = openAndRead();
    auto* empty = sheet->findChild<QWidget*>("empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(unavailableDescription(empty),
              "Use Save Current Layout below, or promote a snapshot from the Snapshots sheet.");
    ASSERT_NE(sheet->saveButton(), nullptr);
    EXPECT_EQ(sheet->saveButton()->text(), "Save Current Layout\u2026");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    const QString saveTip = testing::shownToolTip(sheet->saveButton());
    // The tooltip may hold the apostrophe escaped as markup or as the plain character, so either
    // form is accepted.
    EXPECT_TRUE(saveTip.contains("Capture \u2068Ann&#39;s iPhone\u2069 as it is right now, under a name") ||
                saveTip.contains("Capture \u2068Ann's iPhone\u2069 as it is right now, under a name"));
    // Read out without the marks that keep the name in its direction on screen.
    EXPECT_EQ(sheet->saveButton()->accessibleDescription(), "Capture Ann's iPhone as it is right now, under a name");
    EXPECT_EQ(sheet->findChild<QLabel*>("unappliedNote"), nullptr);

    // Goes through set() so the sheet hears the change and adds the note on the next pass of the
    // event loop.
    host.set([](FakeHost& h) { h.edits = true; });
    auto* note = sheet->findChild<QLabel*>("unappliedNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(
        note->text(),
        "Unapplied edits are not on the phone and are not captured. Apply them first if you want them in the layout.");
    // Busy disables the save button, even though the note and the button stay in place.
    host.set([](FakeHost& h) { h.isBusy = true; });
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
}

// A plain file where the folder should be makes the read fail. The loadError view's description is
// the error text, a blank line, and the folder path.
TEST_F(SavedLayoutsSheetTest, ALibraryThatCannotBeRead) {
    std::ofstream(root()) << "a file where the folder should be";
    auto sheet = openAndRead();
    auto* failed = sheet->findChild<QWidget*>("loadError");
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(showsText(failed, "The library could not be read"));
    const QString description = unavailableDescription(failed);
    ASSERT_TRUE(sheet->library().loadError());
    EXPECT_EQ(description, *sheet->library().loadError() + "\n\n" + QString::fromStdString(root().string()));
    // The footer still works.
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

// One record of each kind: "Mine" for this device, "Theirs" for another, and a garbage file that
// cannot be read.
TEST_F(SavedLayoutsSheetTest, EachKindOfRowOffersItsOwnControls) {
    const SavedLayout mine = save("Mine", 30);
    save("Theirs", 20, "UDID-B", "Bob's iPad");
    fs::create_directories(root());
    std::ofstream(root() / "0BAD.qvlayout") << "garbage";
    auto sheet = openAndRead();
    ASSERT_EQ(rows(*sheet).size(), 3u);

    auto* own = row(*sheet, "Mine");
    EXPECT_EQ(own->row().kind(), SavedLayoutRow::Kind::thisDevice);
    EXPECT_EQ(shownTexts(own), (QStringList{"Mine", SavedLayoutRowView::capturedLine(mine, dates())}));
    // Captured lines come from the record's dates through the fixed DateTexts, so the expected
    // start and end are stable.
    EXPECT_TRUE(SavedLayoutRowView::capturedLine(mine, dates()).startsWith("Captured Jan 1, 2001"));
    EXPECT_TRUE(SavedLayoutRowView::capturedLine(mine, dates()).endsWith(", read from the device"));
    EXPECT_TRUE(own->findChild<QPushButton*>("stage")->isEnabled());
    EXPECT_EQ(own->findChild<QPushButton*>("apply")->text(), "Apply\u2026");
    EXPECT_EQ(
        testing::shownToolTip(own->findChild<QToolButton*>("recordMenu")).contains("Rename or delete this layout"),
        true);
    // Only rows from another device carry a graphics effect on their details; this device's row
    // has none.
    EXPECT_EQ(own->findChild<QWidget*>("details")->graphicsEffect(), nullptr);
    // Every row has these: each says which layout it acts on.
    for (const auto& [object, name] :
         {std::pair{"stage", "Stage layout Mine"}, std::pair{"apply", "Apply\u2026 layout Mine"},
          std::pair{"recordMenu", "Rename or delete layout Mine"}})
        EXPECT_EQ(own->findChild<QAbstractButton*>(object)->accessibleName(), name);

    auto* other = row(*sheet, "Theirs");
    EXPECT_EQ(other->row().kind(), SavedLayoutRow::Kind::otherDevice);
    EXPECT_TRUE(showsText(other, "\u2068Bob's iPad\u2069 (iPhone15,2, iOS 17.4)"));
    auto* status = other->findChild<QLabel*>("status");
    // Other-device rows show a status label instead of Stage, and Apply Anyway instead of Apply.
    EXPECT_EQ(status->text(), "Another device");
    EXPECT_TRUE(testing::shownToolTip(status).contains("Captured on \u2068Bob"));
    EXPECT_EQ(other->findChild<QPushButton*>("stage"), nullptr);
    EXPECT_EQ(other->findChild<QPushButton*>("applyAnyway")->text(), "Apply Anyway\u2026");
    EXPECT_NE(other->findChild<QWidget*>("details")->graphicsEffect(), nullptr);

    // The unreadable row has no layout name, so it is found by its kind.
    SavedLayoutRowView* broken = nullptr;
    for (auto* r : rows(*sheet))
        if (r->row().kind() == SavedLayoutRow::Kind::unavailable) broken = r;
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(showsText(broken, "Unreadable record"));
    EXPECT_EQ(broken->findChild<QLabel*>("fileName")->text(), "0BAD.qvlayout");
    auto* reason = broken->findChild<QLabel*>("reason");
    EXPECT_EQ(reason->text(), broken->row().reason());
    // The reason can be selected with the mouse, so it can be copied.
    EXPECT_TRUE(reason->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(broken->findChild<QToolButton*>("recordMenu"), nullptr);
    auto* show = broken->findChild<QPushButton*>("reveal");
    EXPECT_EQ(show->text(), "Show in File Manager");
    // Reveal on an unreadable row gives the path of the garbage file itself.
    show->click();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed.back(), root() / "0BAD.qvlayout");

    // Reveal from a readable row's menu gives the file named after the record's UUID string plus
    // ".qvlayout". Neither reveal reaches the host.
    menuItem(own, "revealRecord")->trigger();
    ASSERT_EQ(revealed.size(), 2u);
    EXPECT_EQ(revealed.back(), root() / (mine.id.uuidString() + ".qvlayout"));
    EXPECT_TRUE(host.calls.empty());

    // Tab goes round the sheet's controls and the rows', each named: the list itself, which
    // would be heard unnamed, is no stop of its own.
    ASSERT_TRUE(testing::activateAndWait(sheet.get()));
    // Walks the tab chain starting at Close. Every stop must have a non-empty accessible name, and
    // the own row gives exactly three stops: stage, apply and the record menu.
    const auto stops = testing::tabWalk(sheet->closeButton());
    ASSERT_GE(stops.size(), 2u);
    for (QWidget* stop : stops)
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name).isEmpty())
            << stop->metaObject()->className() << " " << stop->objectName().toStdString();
    EXPECT_EQ(std::count_if(stops.begin(), stops.end(), [&](QWidget* w) { return own->isAncestorOf(w); }), 3);
}

// While busy, the device buttons are disabled on both kinds of row, but rename in the menu still
// opens its prompt.
TEST_F(SavedLayoutsSheetTest, WhileTheEditorIsBusyOnlyTheMenuActs) {
    save("Mine", 30);
    save("Theirs", 20, "UDID-B", "Bob's iPad");
    host.isBusy = true;
    auto sheet = openAndRead();
    auto* own = row(*sheet, "Mine");
    EXPECT_FALSE(own->findChild<QPushButton*>("stage")->isEnabled());
    EXPECT_FALSE(own->findChild<QPushButton*>("apply")->isEnabled());
    EXPECT_FALSE(row(*sheet, "Theirs")->findChild<QPushButton*>("applyAnyway")->isEnabled());
    // A click on a disabled button does nothing, so no stage call is recorded.
    QTest::mouseClick(own->findChild<QPushButton*>("stage"), Qt::LeftButton);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(menuItem(own, "rename")->isEnabled());
    menuItem(own, "rename")->trigger();
    ASSERT_NE(sheet->promptDialog(), nullptr);
    sheet->promptDialog()->reject();

    // The row is looked up again rather than reusing own, since the sheet may rebuild its rows
    // when the host changes.
    host.set([](FakeHost& h) { h.isBusy = false; });
    EXPECT_TRUE(row(*sheet, "Mine")->findChild<QPushButton*>("stage")->isEnabled());
}

// The save prompt starts empty, and Return commits the name.
TEST_F(SavedLayoutsSheetTest, SavePromptCommitsTheNameAsTypedAndLogs) {
    LogCapture log;
    auto sheet = openAndRead();
    sheet->saveButton()->click();
    auto* prompt = sheet->promptDialog();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(showsText(prompt, "Save current layout"));
    EXPECT_TRUE(showsText(
        prompt, "Reads \u2068Ann's iPhone\u2069 as it is right now and keeps the exact layout under this name. "
                "Names are unique per device."));
    auto* field = prompt->findChild<QLineEdit*>("name");
    EXPECT_EQ(field->text(), "");
    // The surrounding spaces reach the host as typed; the record read back afterwards is named
    // "Evening".
    QTest::keyClicks(field, "  Evening  ");
    QTest::keyClick(field, Qt::Key_Return);
    // Waits on the record count too, since loading is also false before the re-read starts.
    ASSERT_TRUE(waitUntil([&] { return sheet->library().records().size() == 1 && settled(*sheet); }));
    EXPECT_EQ(host.calls, std::vector<QString>{"save:  Evening  "});
    EXPECT_EQ(sheet->library().records().front().name, "Evening");
    EXPECT_EQ(log.texts(kLayoutsCategory).back(), "saved \"Evening\" for UDID-A");
    EXPECT_FALSE(sheet->library().notice());
    EXPECT_TRUE(sheet->isVisible());
}

// A rejected save leaves a notice and reads the library again, picking up records other programs
// added.
TEST_F(SavedLayoutsSheetTest, AFailedSaveShowsTheNoticeAndReadsTheLibraryAgain) {
    save("Evening", 10);
    auto sheet = openAndRead();
    // The host throws a duplicate-name error. The notice is built from that name and the host's
    // device name.
    host.saveFailure = std::make_exception_ptr(tessellon::SavedLayoutError::duplicateName("Evening"));
    // Another program adds a record meanwhile: the read after the failure shows it.
    save("Added", 20);
    sheet->saveButton()->click();
    sheet->promptDialog()->findChild<QLineEdit*>("name")->setText("Evening");
    sheet->promptDialog()->findChild<QPushButton*>("confirm")->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->library().records().size() == 2 && settled(*sheet); }));
    ASSERT_TRUE(sheet->library().notice());
    const QString expected = "A layout named \"\u2068Evening\u2069\" already exists on \u2068Ann's iPhone\u2069. Names "
                             "only need to be unique per "
                             "device, so pick another name for this one.";
    EXPECT_EQ(*sheet->library().notice(), expected);
    auto* notice = sheet->findChild<QWidget*>("notice");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(sheet->findChild<QLabel*>("noticeText")->text(), expected);
}

// The rename prompt is filled with the current name. Escape leaves the record unchanged, and a
// confirmed rename re-reads the list.
TEST_F(SavedLayoutsSheetTest, RenamePromptIsPrefilledAndCancelDoesNothing) {
    const SavedLayout mine = save("Mine", 10);
    auto sheet = openAndRead();
    menuItem(row(*sheet, "Mine"), "rename")->trigger();
    auto* prompt = sheet->promptDialog();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(showsText(prompt, "Rename saved layout"));
    EXPECT_TRUE(showsText(prompt, "Renaming \"\u2068Mine\u2069\" on \u2068Ann's iPhone\u2069 (iPhone15,2, iOS 17.4). "
                                  "The capture itself is unchanged."));
    EXPECT_EQ(prompt->findChild<QLineEdit*>("name")->text(), "Mine");
    EXPECT_EQ(prompt->findChild<QPushButton*>("confirm")->text(), "Rename");
    // Escape dismisses the prompt; the whole record, revision included, must still equal the
    // original.
    QTest::keyClick(prompt->findChild<QLineEdit*>("name"), Qt::Key_Escape);
    EXPECT_FALSE(prompt->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(SavedLayoutStore(root()).load(mine.id), mine);

    menuItem(row(*sheet, "Mine"), "rename")->trigger();
    auto* again = sheet->promptDialog();
    // The spaces around " Morning " are gone from the record read back.
    again->findChild<QLineEdit*>("name")->setText(" Morning ");
    again->findChild<QPushButton*>("confirm")->click();
    ASSERT_TRUE(waitUntil([&] { return settled(*sheet) && sheet->library().records().front().name == "Morning"; }));
    EXPECT_FALSE(sheet->library().notice());
}

// A name the library refuses is refused in the prompt, which stays open with the text as
// typed; Return and the button both meet the check, for a save and a rename alike.
TEST_F(SavedLayoutsSheetTest, ANameTooLongIsRefusedInThePromptWithTheTextKept) {
    const SavedLayout mine = save("Mine", 10);
    auto sheet = openAndRead();
    // 201 characters, one over the limit the refusal states; mended keeps the first 200.
    const QString tooLong = QString(201, QLatin1Char('n'));
    const std::string mended = tooLong.left(200).toStdString();
    // Loading is false both before the store call starts and after it ends: wait for its effect.
    const auto renamed = [&] { return settled(*sheet) && SavedLayoutStore(root()).load(mine.id).name == mended; };
    // A save reads the device through the host, which records the name it was given.
    const auto saved = [&] {
        // The save route is done when the host has seen exactly one save, with the mended name.
        return settled(*sheet) && host.calls == std::vector<QString>{"save:" + QString::fromStdString(mended)};
    };
    // Rename is confirmed with the button and save with Return, so both ways of committing meet
    // the check.
    struct Route {
        const char* name;
        std::function<void()> open;
        bool byReturn;
        std::function<bool()> done;
    } routes[] = {
        {"rename", [&] { menuItem(row(*sheet, "Mine"), "rename")->trigger(); }, false, renamed},
        {"save", [&] { sheet->saveButton()->click(); }, true, saved},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        // A snapshot of the record before each attempt, to show a refused name changes nothing in
        // the store.
        const SavedLayout before = SavedLayoutStore(root()).load(mine.id);
        route.open();
        // A QPointer, so the checks below can tell whether the prompt was deleted.
        QPointer<QDialog> prompt = sheet->promptDialog();
        ASSERT_TRUE(prompt);
        auto* field = prompt->findChild<QLineEdit*>("name");
        field->setText(tooLong);
        if (route.byReturn) QTest::keyClick(field, Qt::Key_Return);
        else prompt->findChild<QPushButton*>("confirm")->click();
        QCoreApplication::processEvents();
        // A refused name keeps the prompt alive and open, with the field still holding all 201
        // characters.
        ASSERT_TRUE(prompt);
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_EQ(field->text(), tooLong);
        auto* refusal = prompt->findChild<QLabel*>("nameRefusal");
        ASSERT_NE(refusal, nullptr);
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(refusal->text(), "Layout names must contain 1 to 200 characters and no control characters.");
        // Rename writes through the store, not the host, so calls stays empty until the save
        // route's mended attempt.
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(SavedLayoutStore(root()).load(mine.id), before);
        // Mended to 200, it goes through.
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_FALSE(refusal->isVisible());
        prompt->findChild<QPushButton*>("confirm")->click();
        QCoreApplication::processEvents();
        // Once accepted, the prompt is either deleted or hidden.
        EXPECT_TRUE(!prompt || !prompt->isVisible());
        ASSERT_TRUE(waitUntil(route.done));
    }
}

// Apply closes the sheet before asking for the plan, as the host's call order shows.
TEST_F(SavedLayoutsSheetTest, ApplyClosesTheWindowFirstThenPlans) {
    save("Mine", 10);
    auto sheet = openAndRead();
    row(*sheet, "Mine")->findChild<QPushButton*>("apply")->click();
    EXPECT_EQ(host.calls, (std::vector<QString>{"close", "plan:Mine"}));
    EXPECT_FALSE(sheet->isVisible());
}

// Stage runs in the opposite order: the record goes to the editor first, then the sheet closes.
TEST_F(SavedLayoutsSheetTest, StageHandsTheRecordOverAndCloses) {
    save("Mine", 10);
    auto sheet = openAndRead();
    row(*sheet, "Mine")->findChild<QPushButton*>("stage")->click();
    EXPECT_EQ(host.calls, (std::vector<QString>{"stage:Mine", "close"}));
    EXPECT_FALSE(sheet->isVisible());
}

// Unapplied edits are not replaced without a word: as Disconnect does, staging over them asks
// first, and what Return or Escape answers is to keep them.
TEST_F(SavedLayoutsSheetTest, StagingOverUnappliedEditsAsksFirstKeepingThemByDefault) {
    // Unapplied edits make Stage ask first through the replace-edits alert.
    save("Mine", 10);
    host.edits = true;
    auto sheet = openAndRead();
    // Cancel is the alert's default button, so both Return and Escape keep the edits: no host
    // calls, and the sheet stays open.
    for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        row(*sheet, "Mine")->findChild<QPushButton*>("stage")->click();
        QMessageBox* alert = sheet->replaceEditsAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Replace the unapplied changes to \u2068Ann's iPhone\u2069?");
        EXPECT_EQ(displayedText(ui::alertInformativeLabel(alert)),
                  "Staging \"\u2068Mine\u2069\" puts it in the editor in place of your edits, which are only in "
                  "Quorvane, not on the device. Undo brings them back.");
        EXPECT_EQ(alert->defaultButton(), alert->findChild<QPushButton*>("cancel"));
        QTest::keyClick(alert, key);
        ASSERT_TRUE(waitUntil([&] { return !sheet->replaceEditsAlert(); }));
        EXPECT_TRUE(host.calls.empty());
        EXPECT_TRUE(sheet->isVisible());
    }
    row(*sheet, "Mine")->findChild<QPushButton*>("stage")->click();
    // The alert's own "stage" button confirms, which gives the same two calls as staging with no
    // edits.
    sheet->replaceEditsAlert()->findChild<QPushButton*>("stage")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.calls, (std::vector<QString>{"stage:Mine", "close"}));
    EXPECT_FALSE(sheet->isVisible());
}

// Tab goes as the sheet reads, the rows' controls before Save Current Layout…, Close after it,
// also once the library was read again with a new record and its rows made anew.
TEST_F(SavedLayoutsSheetTest, TabGoesFromTheRowsToSaveAndThenClose) {
    save("Mine", 10);
    auto sheet = openAndRead();
    ASSERT_TRUE(quorvane::testing::activateAndWait(sheet.get()));
    // The second pass runs after a refresh with one more record, so the order is also checked on
    // rows built anew.
    for (int reading = 0; reading < 2; ++reading) {
        ASSERT_FALSE(rows(*sheet).empty());
        auto* last = rows(*sheet).back();
        // Forward from Save, the next stop is Close. Backward from it, the previous stop lies
        // inside the last row.
        const auto forward = quorvane::testing::tabWalk(sheet->saveButton());
        ASSERT_GE(forward.size(), 2u);
        EXPECT_EQ(forward[1], sheet->closeButton());
        const auto backward = quorvane::testing::tabWalk(sheet->saveButton(), false);
        ASSERT_GE(backward.size(), 2u);
        EXPECT_TRUE(last->isAncestorOf(backward[1])) << backward[1]->metaObject()->className();
        if (reading > 0) break;
        save("Other", 20);
        start(sheet->library().refresh());
        ASSERT_TRUE(waitUntil([&] { return settled(*sheet) && rows(*sheet).size() == 2; }));
        QCoreApplication::processEvents();
    }
}

// A record from another device asks first. Cancel does nothing, and Show Plan closes the sheet
// before planning, as Apply does.
TEST_F(SavedLayoutsSheetTest, ApplyAnywayAsksFirst) {
    save("Theirs", 20, "UDID-B", "Bob's iPad");
    auto sheet = openAndRead();
    row(*sheet, "Theirs")->findChild<QPushButton*>("applyAnyway")->click();
    auto* alert = sheet->crossDeviceAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Apply a layout from another device?");
    EXPECT_TRUE(
        displayedText(ui::alertInformativeLabel(alert))
            .contains(
                "was captured on \u2068Bob's iPad\u2069 (iPhone15,2, iOS 17.4), not on \u2068Ann's iPhone\u2069. "))
        << alert->informativeText().toStdString();
    alert->findChild<QPushButton*>("cancel")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(sheet->isVisible());

    row(*sheet, "Theirs")->findChild<QPushButton*>("applyAnyway")->click();
    // Show Plan gives the same close-then-plan order as Apply on this device's row.
    sheet->crossDeviceAlert()->findChild<QPushButton*>("showPlan")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.calls, (std::vector<QString>{"close", "plan:Theirs"}));
    EXPECT_FALSE(sheet->isVisible());
}

// Delete asks first, and Cancel keeps the file.
TEST_F(SavedLayoutsSheetTest, DeleteAsksAndReadsTheLibraryAgain) {
    const SavedLayout doomed = save("Doomed", 10);
    auto sheet = openAndRead();
    menuItem(row(*sheet, "Doomed"), "delete")->trigger();
    auto* alert = sheet->deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Delete saved layout?");
    alert->findChild<QPushButton*>("cancel")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::exists(root() / doomed.filename()));

    // Another program renames it before the user confirms the second time.
    menuItem(row(*sheet, "Doomed"), "delete")->trigger();
    // Renamed through another store, so the record the sheet holds no longer matches the file. The
    // delete is refused with a notice, the file stays, and the re-read shows "Renamed".
    SavedLayoutStore(root()).rename(doomed.id, doomed.revision, "Renamed", Date(50));
    sheet->deleteAlert()->findChild<QPushButton*>("delete")->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->library().notice().has_value() && settled(*sheet); }));
    EXPECT_TRUE(
        sheet->library().notice()->startsWith("\"\u2068Doomed\u2069\" was changed by another window or an agent"));
    EXPECT_TRUE(fs::exists(root() / doomed.filename()));
    QCoreApplication::processEvents();
    auto* renamed = row(*sheet, "Renamed");
    ASSERT_NE(renamed, nullptr);

    menuItem(renamed, "delete")->trigger();
    sheet->deleteAlert()->findChild<QPushButton*>("delete")->click();
    // Deleting the re-read record succeeds, and the notice is cleared.
    ASSERT_TRUE(waitUntil([&] { return sheet->library().entries().empty() && settled(*sheet); }));
    EXPECT_FALSE(fs::exists(root() / doomed.filename()));
    EXPECT_FALSE(sheet->library().notice());
}

// Escape and the Close button each lead to one close call on the host.
TEST_F(SavedLayoutsSheetTest, EscapeAndCloseClearTheFlag) {
    auto sheet = openAndRead();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(host.calls, std::vector<QString>{"close"});

    // A second sheet reads the same host, so its close adds to the recorded calls.
    auto second = openAndRead();
    second->closeButton()->click();
    EXPECT_EQ(host.calls, (std::vector<QString>{"close", "close"}));
}

// Long and right-to-left names once pushed Save/Cancel off the screen, cut the notice before
// its advice and hid row buttons behind horizontal scrolling.
TEST_F(SavedLayoutsSheetTest, HostileNamesKeepEveryDialogUsable) {
    // Runs once for each hostile device name, checking every prompt and alert of the sheet.
    for (const auto& [label, name] : hostileNames()) {
        SCOPED_TRACE(label);
        // Empties the temporary folder so each pass starts with just its two records.
        for (const auto& entry : fs::directory_iterator(temp.path())) fs::remove_all(entry.path());
        host.device = name;
        host.calls.clear();
        // The library takes layout names of up to 200 characters and without format characters
        // (the emoji's joiners); devices send what they like.
        const QString layout = name.left(190).remove(QChar(0x200D));
        save(layout.toStdString(), 10, "UDID-A", name.toStdString());
        save("Theirs " + layout.toStdString(), 20, "UDID-B", name.toStdString());
        auto sheet = openAndRead();
        // An empty reason from unusableReason means the dialog passed its usability checks.
        EXPECT_EQ(unusableReason(sheet.get()), "");
        ASSERT_EQ(rows(*sheet).size(), 2u);
        // Stage and apply come from this device's row and applyAnyway from the other, so a button
        // pushed out of reach would fail this check.
        for (const char* button : {"stage", "apply", "applyAnyway"}) {
            QPushButton* found = nullptr;
            for (auto* r : rows(*sheet))
                if (auto* b = r->findChild<QPushButton*>(button)) found = b;
            ASSERT_NE(found, nullptr) << button;
        }

        // The save prompt, with the device's name in its sentence.
        sheet->saveButton()->click();
        QDialog* prompt = sheet->promptDialog();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(unusableReason(prompt), "");
        EXPECT_TRUE(showsText(prompt, "Reads " + isolatedName(name) +
                                          " as it is right now and keeps the exact layout under this name. Names are "
                                          "unique per device."));
        // The name is taken: the notice keeps its advice.
        host.saveFailure = std::make_exception_ptr(tessellon::SavedLayoutError::duplicateName(layout.toStdString()));
        // Saving under the existing name makes the host throw duplicate-name, and the notice then
        // shows the long names.
        prompt->findChild<QLineEdit*>("name")->setText(layout);
        prompt->findChild<QPushButton*>("confirm")->click();
        ASSERT_TRUE(waitUntil([&] { return sheet->library().notice().has_value() && settled(*sheet); }));
        // Cleared so the failure cannot reach a later save.
        host.saveFailure = nullptr;
        QCoreApplication::processEvents();
        auto* notice = sheet->findChild<QLabel*>("noticeText");
        EXPECT_EQ(notice->text(), "A layout named \"" + isolatedName(layout) + "\" already exists on " +
                                      isolatedName(name) +
                                      ". Names only need to be unique per device, so pick another name for this one.");
        // The label is at least as tall as its text needs at its width, so the advice at the end
        // is not cut off.
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
        EXPECT_EQ(unusableReason(sheet.get()), "");

        // The rename prompt.
        menuItem(row(*sheet, layout.toStdString()), "rename")->trigger();
        prompt = sheet->promptDialog();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(unusableReason(prompt), "");
        // The record keeps the device's name cut as a listing cuts it.
        const QString recorded = QString::fromStdString(
            tessellon::boundedDeviceText(name.toStdString(), tessellon::maximumDeviceNameLength));
        // The rename prompt names the device as the record stored it, cut by boundedDeviceText,
        // while the save prompt used the host's full name.
        EXPECT_TRUE(showsText(prompt, "Renaming \"" + isolatedName(layout) + "\" on " + isolatedName(recorded) +
                                          " (iPhone15,2, iOS 17.4). The capture itself is unchanged."));
        prompt->reject();
        QCoreApplication::processEvents();

        // The two confirmations.
        menuItem(row(*sheet, layout.toStdString()), "delete")->trigger();
        QMessageBox* alert = sheet->deleteAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(unusableReason(alert), "");
        // The delete alert's informative text starts with the quoted name and ends with the
        // warning, so neither end is lost.
        EXPECT_TRUE(displayedText(ui::alertInformativeLabel(alert)).endsWith("This cannot be undone."));
        EXPECT_TRUE(displayedText(ui::alertInformativeLabel(alert)).startsWith("\"" + isolatedName(layout) + "\" ("));
        alert->findChild<QPushButton*>("cancel")->click();
        QCoreApplication::processEvents();
        // The other-device row's Apply Anyway opens the cross-device alert, which must also name
        // the connected device.
        row(*sheet, "Theirs " + layout.toStdString())->findChild<QPushButton*>("applyAnyway")->click();
        alert = sheet->crossDeviceAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(unusableReason(alert), "");
        EXPECT_TRUE(displayedText(ui::alertInformativeLabel(alert)).contains(", not on " + isolatedName(name) + ". "));
        alert->findChild<QPushButton*>("cancel")->click();
        QCoreApplication::processEvents();
    }
}

TEST_F(SavedLayoutsSheetTest, NamesAreShownLiterally) {
    // Markup tags, non-Latin letters and 180 x's, still within the 200-character limit.
    const std::string odd = "<b>Bold</b> \u05E9\u05DC\u05D5\u05DD " + std::string(180, 'x');
    save(odd, 10);
    auto sheet = openAndRead();
    auto* r = row(*sheet, odd);
    ASSERT_NE(r, nullptr);
    auto* name = r->findChild<QLabel*>("name");
    EXPECT_EQ(name->text().toStdString(), odd);
    // Plain text format makes the label show the tags as characters instead of rendering them.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace quorvane
