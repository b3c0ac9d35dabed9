/*
 * Tests the MCP setup sheet over a simulated world. Each case builds a SheetWorld, may write a
 * small executable script named quorvane-mcp into its folder, then builds the sheet on the world's
 * manual clock and inspects it. The cases cover the three snippet texts, the copy buttons' labels
 * and accessible names, and the clipboard. They also cover the timed "Copied" mark, which fires
 * only as the test advances the clock, and scrolling at the sheet's least size. The last cases
 * cover the notice shown when no server is found and closing with Escape.
 */
#include "app/views/shell/mcp_setup_sheet.h"

#include "app/views/ui/content_unavailable_view.h"
#include "sim_world.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocumentFragment>

#include <filesystem>
#include <fstream>

namespace quorvane {
namespace {

using namespace quorvane::testing;
using Field = MCPSetupSheet::Field;

struct SheetWorld {
    SimWorld world;
    std::unique_ptr<AppModel> model = world.makeModel();
    // The folder name holds a space, which is why the command snippet must quote the path. The
    // folder is only named here; installServer creates it.
    QString folder = QString::fromStdString((world.data.path() / "Tools 2").string());

    void installServer() {
        // The shebang line plus owner read, write and execute permissions is what this fixture
        // writes for the sheet to report serverFound().
        std::filesystem::create_directories(world.data.path() / "Tools 2");
        const auto server = world.data.path() / "Tools 2" / "quorvane-mcp";
        std::ofstream(server) << "#!/bin/sh\n";
        std::filesystem::permissions(server, std::filesystem::perms::owner_all);
    }
};

TEST(MCPSetupSheetTest, ShowsTheThreeSnippetsForAFoundServer) {
    SheetWorld s;
    s.installServer();
    MCPSetupSheet sheet(s.model.get(), s.world.clock, s.folder);
    // ASSERT stops here because the snippet checks below only make sense when the server was
    // found.
    ASSERT_TRUE(sheet.serverFound());
    const QString path = s.folder + "/quorvane-mcp";
    EXPECT_EQ(sheet.snippetText(Field::path), path);
    // The single quotes keep the path, with its space, as one shell argument.
    EXPECT_EQ(sheet.snippetText(Field::command), "claude mcp add quorvane -- '" + path + "'");
    // Only the "command" line with its trailing comma is pinned; the rest of the JSON layout is
    // left free.
    EXPECT_TRUE(sheet.snippetText(Field::json).contains("\"command\": \"" + path + "\","));
    for (Field f : {Field::path, Field::command, Field::json}) {
        EXPECT_EQ(sheet.copyButton(f)->text(), "Copy");
        EXPECT_EQ(shownToolTip(sheet.copyButton(f)).contains("Copy to the clipboard"), true);
    }
    // With the server present, the sheet shows no unavailable notice at all.
    EXPECT_EQ(sheet.findChild<ui::ContentUnavailableView*>(), nullptr);
}

// Three buttons say "Copy": each is named by what it shows, then by which snippet it copies,
// and the name follows the word shown when it turns to "Copied".
TEST(MCPSetupSheetTest, EachCopyButtonSaysWhatItCopies) {
    SheetWorld s;
    s.installServer();
    MCPSetupSheet sheet(s.model.get(), s.world.clock, s.folder);
    // The name is read through QAccessible, so it is what a screen reader is given rather than the
    // button's visible text.
    auto name = [&](Field f) {
        return QAccessible::queryAccessibleInterface(sheet.copyButton(f))->text(QAccessible::Name);
    };
    EXPECT_EQ(name(Field::path), "Copy Path");
    EXPECT_EQ(name(Field::command), "Copy Claude Code");
    // Only the start is fixed, so the JSON button's name may carry more after ".mcp.json"; the
    // full name is printed on failure.
    EXPECT_TRUE(name(Field::json).startsWith("Copy .mcp.json")) << name(Field::json).toStdString();
    sheet.copyButton(Field::command)->click();
    // Only the clicked button's name turns to "Copied"; the others keep "Copy".
    EXPECT_EQ(name(Field::command), "Copied Claude Code");
    EXPECT_EQ(name(Field::path), "Copy Path");
}

// A screen too short for the sheet cuts it to its least height: it scrolls rather than
// squeezing the last snippet.
TEST(MCPSetupSheetTest, AShortSheetScrollsToEverySnippetWhole) {
    SheetWorld s;
    s.installServer();
    MCPSetupSheet sheet(s.model.get(), s.world.clock, s.folder);
    sheet.show();
    // Resizing to minimumSize plays the short screen, and processEvents lets the layout settle
    // before anything is measured.
    sheet.resize(sheet.minimumSize());
    QCoreApplication::processEvents();
    auto* scroll = sheet.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (const char* name : {"snippet-path", "snippet-command", "snippet-json"}) {
        SCOPED_TRACE(name);
        auto* label = sheet.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr);
        // A label at least as tall as heightForWidth at its width shows all its wrapped lines, so
        // it was not squeezed.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // With zero margins, the label is then checked to lie wholly inside the viewport: every
        // snippet can be scrolled into view whole.
        scroll->ensureWidgetVisible(label, 0, 0);
        QCoreApplication::processEvents();
        const QRect shown(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
    }
    EXPECT_TRUE(sheet.findChild<QPushButton*>("close")->isVisible());
}

TEST(MCPSetupSheetTest, TheCopiedMarkMovesAndClearsOnTime) {
    SheetWorld s;
    s.installServer();
    MCPSetupSheet sheet(s.model.get(), s.world.clock, s.folder);
    // The clipboard is seeded with both HTML and text, so the test can show that a copy replaces
    // every format, not just the text.
    QApplication::clipboard()->setMimeData([] {
        auto* data = new QMimeData;
        data->setHtml("<b>old</b>");
        data->setText("old");
        return data;
    }());

    sheet.copyButton(Field::path)->click();
    EXPECT_EQ(QApplication::clipboard()->text(), sheet.snippetText(Field::path));
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasHtml());  // every other type is gone
    EXPECT_EQ(sheet.copyButton(Field::path)->text(), "Copied");

    // The clock is at 0.5 s; copying another field moves the mark at once, without waiting for the
    // first timer.
    s.world.clock.advance(0.5);
    sheet.copyButton(Field::command)->click();
    EXPECT_EQ(sheet.copied(), Field::command);
    EXPECT_EQ(sheet.copyButton(Field::path)->text(), "Copy");
    EXPECT_EQ(sheet.copyButton(Field::command)->text(), "Copied");
    EXPECT_EQ(QApplication::clipboard()->text(), sheet.snippetText(Field::command));

    s.world.clock.advance(1.0);  // the first copy's timer finds another field
    EXPECT_EQ(sheet.copied(), Field::command);
    s.world.clock.advance(0.5);  // 1.5 s after the second copy
    EXPECT_FALSE(sheet.copied());
    EXPECT_EQ(sheet.copyButton(Field::command)->text(), "Copy");
}

// Path: copy at 0 s, copy again at 1.0 s, first timer at 1.5 s. That timer clears the mark because
// it finds the same field still copied. Both 1.5 s waits were requested, so the second click does
// not cancel or replace the first timer.
TEST(MCPSetupSheetTest, CopyingTheSameSnippetTwiceClearsAfterTheFirstTimer) {
    SheetWorld s;
    s.installServer();
    MCPSetupSheet sheet(s.model.get(), s.world.clock, s.folder);
    sheet.copyButton(Field::json)->click();
    s.world.clock.advance(1.0);
    sheet.copyButton(Field::json)->click();
    s.world.clock.advance(0.5);
    EXPECT_FALSE(sheet.copied());
    EXPECT_EQ(s.world.clock.requestedWaits(), (std::vector<double>{1.5, 1.5}));
}

TEST(MCPSetupSheetTest, AMissingServerShowsTheNoticeWithTheExpectedPath) {
    SheetWorld s;
    // No server is installed, and the trailing "/./" checks that the notice shows the path without
    // it, as folder plus "/quorvane-mcp".
    MCPSetupSheet sheet(s.model.get(), s.world.clock, s.folder + "/./");
    EXPECT_FALSE(sheet.serverFound());
    // With no server there are no copy buttons, so copyButton returns nullptr.
    EXPECT_EQ(sheet.copyButton(Field::path), nullptr);
    auto* notice = sheet.findChild<ui::ContentUnavailableView*>("server-missing");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->label(), "Server not bundled");
    EXPECT_EQ(notice->symbol(), "exclamationmark.triangle");
    EXPECT_GE(notice->minimumHeight(), 160);
    // The description is HTML; it is turned into plain text to compare the wording, while the
    // markup itself is checked below.
    const QString text = QTextDocumentFragment::fromHtml(notice->description()).toPlainText();
    EXPECT_EQ(text, "This copy of Quorvane has no quorvane-mcp at " + s.folder +
                        "/quorvane-mcp. Reinstall Quorvane, or build it from source (see README.md).");
    EXPECT_TRUE(notice->description().contains("<code>quorvane-mcp</code>"));
}

TEST(MCPSetupSheetTest, EscapeClosesTheSheetAndClearsTheFlag) {
    SheetWorld s;
    // The flag is set first so the test can see Escape clear it, not merely leave it false.
    s.model->setShowMCPSetup(true);
    QWidget window;
    window.show();
    auto* sheet = new MCPSetupSheet(s.model.get(), s.world.clock, s.folder, &window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(s.model->showMCPSetup());
    // Return reaches no button: Close is not a default button.
    for (auto* button : sheet->findChildren<QPushButton*>()) EXPECT_FALSE(button->autoDefault());
}

// inlineCode wraps backticked words in code tags and escapes angle brackets in the rest.
TEST(InlineCodeTest, StylesFixedWordsAndEscapes) { EXPECT_EQ(inlineCode("a `b` <c>"), "a <code>b</code> &lt;c&gt;"); }

}  // namespace
}  // namespace quorvane
