/*
 * Dialog that shows how to register the bundled MCP server: a title, then either three copyable
 * snippets (path, Claude Code command, JSON) from MCPRegistration::bundled, or a notice naming the
 * path where the server was expected. Each snippet's button and label are stored under their
 * Field's index in buttons_ and texts_, which copyButton and snippetText read back. A copy puts
 * the text on the clipboard, marks its button through setCopied, tells a screen reader, and after
 * 1.5 seconds clears the mark if it still belongs to that field. However the dialog finishes, the
 * model's showMCPSetup flag is cleared.
 */
#include "app/views/shell/mcp_setup_sheet.h"

#include "app/core/clock.h"
#include "app/core/install_location.h"
#include "app/shell/app_model.h"
#include "app/shell/mcp_registration.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/rounded_fill.h"
#include "app/views/ui/sheet_body.h"
#include "app/views/ui/spoken_text.h"
#include "app/views/ui/symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

QLabel* richFixedLabel(const QString& html, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    ui::setText(label, html);
    return label;
}

}  // namespace

// Escapes HTML first, then splits on backticks, so every odd piece is code: "a `b` c" splits into
// "a ", "b", " c" and becomes "a <code>b</code> c". Text after an unpaired backtick also becomes
// code.
QString inlineCode(const QString& fixedText) {
    const QStringList parts = fixedText.toHtmlEscaped().split(QLatin1Char('`'));
    QString out;
    for (int i = 0; i < parts.size(); ++i) {
        out += (i % 2 == 1) ? QStringLiteral("<code>") + parts[i] + QStringLiteral("</code>") : parts[i];
    }
    return out;
}

MCPSetupSheet::MCPSetupSheet(AppModel* model, Clock& clock, const QString& programFolder, QWidget* parent)
    : QDialog(parent), model_(model), clock_(clock) {
    setObjectName(QStringLiteral("mcp-setup-sheet"));
    ui::setWindowTitle(this, QStringLiteral("MCP server"));
    setMinimumSize(620, 360);
    resize(680, 360);
    // On a screen too small for it the sheet scrolls, so the last snippet can still be read.
    const ui::SheetBody frame = ui::scrollingSheetBody(this);
    QVBoxLayout* layout = frame.column;
    layout->addLayout(buildTitle());

    const auto registration = MCPRegistration::bundled(programFolder);
    // found_ records whether a server was found, which decides between the snippets and the
    // notice.
    found_ = registration.has_value();
    if (registration) {
        addRegistration(layout, *registration, programFolder);
        // Gives the new buttons their first "Copy" text, accessible name and icon; the notice
        // branch has no buttons to set.
        setCopied(std::nullopt);
    } else {
        layout->addWidget(buildMissingNotice(programFolder), 1);
    }

    layout->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    frame.outer->addLayout(ui::row({ui::stretch(), close}));
    QObject::connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Tall enough for every wrapped line at the ideal width.
    const QMargins margins = frame.outer->contentsMargins();
    const int width = 680;
    // The height follows the wrapped content at the 680 width: margins of 20 on each side, content
    // 500, spacing 12 and a 30-high Close give 500 + 40 + 12 + 30 = 582, never below 360.
    const int content = layout->totalHeightForWidth(width - margins.left() - margins.right());
    resize(width, std::max(360, content + margins.top() + margins.bottom() + frame.outer->spacing() +
                                    close->sizeHint().height()));
    // finished is emitted on Close, Escape or the window's close button alike; the model is
    // checked before use.
    QObject::connect(this, &QDialog::finished, this, [this] {
        if (model_) model_->setShowMCPSetup(false);
    });
}

QLayout* MCPSetupSheet::buildTitle() {
    auto* symbol = new QLabel(this);
    // The symbol is drawn at the screen's pixel ratio so it stays sharp on high-density screens.
    symbol->setPixmap(ui::Symbols::pixmap(QStringLiteral("terminal"), 18, QColor(), devicePixelRatioF()));
    auto* title = ui::plainLabel(QStringLiteral("MCP server"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(ui::weighted(ui::title3Font(), QFont::DemiBold));
    return ui::row({symbol, title, ui::stretch()});
}

void MCPSetupSheet::addRegistration(QVBoxLayout* layout, const MCPRegistration& registration,
                                    const QString& programFolder) {
    // Installed from the package, the package manager updates both programs; in a build
    // folder, building again does.
    const QString origin =
        isInstalledCopy(programFolder)
            ? QStringLiteral("`quorvane-mcp` is installed with Quorvane, in the same folder, so it is updated "
                             "with the app. ")
            : QStringLiteral("`quorvane-mcp` is built with this copy of Quorvane, in the same folder, so "
                             "building again updates both. ");
    auto* intro = richFixedLabel(
        inlineCode(origin + QStringLiteral("Register it with your agent by absolute path; this is the path for "
                                           "the copy you are running. It works with the app closed.")),
        this);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setFont(ui::bodyFont());
    ui::setTextColor(intro, ui::secondary(palette()));
    layout->addWidget(intro);

    // The snippets are built in the Field order path, command, json, each under its own index.
    layout->addLayout(buildSnippet(QStringLiteral("Path"), registration.serverPath(), Field::path, "path"));
    layout->addLayout(
        buildSnippet(QStringLiteral("Claude Code"), registration.claudeCodeCommand(), Field::command, "command"));
    layout->addLayout(buildSnippet(QStringLiteral(".mcp.json · claude_desktop_config.json"),
                                   registration.mcpServersJSON(), Field::json, "json"));

    auto* closing = ui::plainLabel(
        QStringLiteral(
            "Running Quorvane from another folder changes the path; come back here and copy it again. Sixteen "
            "tools, stdio, nothing else. Every write snapshots first and is read back and verified, the "
            "same as Apply Changes."),
        this);
    closing->setObjectName(QStringLiteral("closing-note"));
    closing->setWordWrap(true);
    closing->setFont(ui::captionFont());
    ui::setTextColor(closing, ui::secondary(palette()));
    layout->addWidget(closing);
}

// A snippet under its heading, with the button that copies it.
QLayout* MCPSetupSheet::buildSnippet(const QString& title, const std::string& snippet, Field field, const char* name) {
    const QString text = QString::fromStdString(snippet);
    auto* heading = ui::plainLabel(title, this);
    heading->setFont(ui::weighted(ui::captionFont(), QFont::DemiBold));
    ui::setTextColor(heading, ui::secondary(palette()));
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("copy-") + QLatin1String(name));
    button->setAutoDefault(false);
    button->setFlat(true);
    button->setFont(ui::captionFont());
    ui::setPlainToolTip(button, QStringLiteral("Copy to the clipboard"));
    // Three buttons say "Copy": the name adds which snippet, after the words shown.
    button->setProperty("snippetTitle", title);

    auto* box = new ui::RoundedFill(8, this);
    auto* label = ui::plainLabel(text, box);
    label->setObjectName(QStringLiteral("snippet-") + QLatin1String(name));
    label->setFont(ui::monospacedFont(12));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::column(box, {label}, {.margin = 10});

    // setCopied walks indices 0 to 2, so each Field has to map into that range.
    const int index = static_cast<int>(field);
    buttons_[index] = button;
    texts_[index] = label;
    QObject::connect(button, &QPushButton::clicked, this, [this, text, field] { copy(text, field); });
    return ui::column({ui::row({heading, ui::stretch(), button}), box}, {.spacing = 4});
}

QWidget* MCPSetupSheet::buildMissingNotice(const QString& programFolder) {
    auto* notice = new ui::ContentUnavailableView(QStringLiteral("exclamationmark.triangle"),
                                                  QStringLiteral("Server not bundled"), QString(), this);
    notice->setObjectName(QStringLiteral("server-missing"));
    notice->setMinimumHeight(160);
    // The expected path is only escaped, not passed through inlineCode, so a backtick in it stays
    // plain text.
    notice->setRichDescription(
        inlineCode(QStringLiteral("This copy of Quorvane has no `quorvane-mcp` at ")) +
        MCPRegistration::expectedPath(programFolder).toHtmlEscaped() +
        inlineCode(QStringLiteral(". Reinstall Quorvane, or build it from source (see README.md).")));
    return notice;
}

QPushButton* MCPSetupSheet::copyButton(Field field) const { return buttons_[static_cast<int>(field)]; }

QString MCPSetupSheet::snippetText(Field field) const {
    auto* label = texts_[static_cast<int>(field)];
    // With no server bundled no label was made and the text is empty.
    return label ? label->text() : QString();
}

void MCPSetupSheet::copy(const QString& text, Field field) {
    QApplication::clipboard()->setText(text);
    setCopied(field);
    // The button's new name is not read while the focus stays on it: the copy is said.
    if (QPushButton* button = copyButton(field))
        ui::announce(button, QStringLiteral("Copied ") + button->property("snippetTitle").toString() +
                                 QStringLiteral(" to the clipboard"));
    // Each copy starts its own timer; only the one that still finds its own mark clears it.
    QPointer<MCPSetupSheet> self(this);
    // Copying the path and then, a second later, the JSON: at 1.5 seconds the path's timer finds
    // the JSON marked and does nothing; the JSON's own timer clears it at 2.5.
    clock_.after(1.5, this, [self, field] {
        if (!self || self->copied_ != field) return;
        self->setCopied(std::nullopt);
        // Copied again later, it is news again.
        ui::endAnnouncements(self->copyButton(field));
    });
}

void MCPSetupSheet::setCopied(std::optional<Field> field) {
    copied_ = field;
    // One button at most reads "Copied" with a checkmark; the rest read "Copy" with the copy icon,
    // and each is named with its snippet title, as in "Copy Path".
    for (int i = 0; i < 3; ++i) {
        if (!buttons_[i]) continue;
        const bool marked = copied_ && static_cast<int>(*copied_) == i;
        const QString shown = marked ? QStringLiteral("Copied") : QStringLiteral("Copy");
        ui::setText(buttons_[i], shown);
        ui::setAccessibleName(
            buttons_[i], ui::spokenWords(shown + QLatin1Char(' ') + buttons_[i]->property("snippetTitle").toString()));
        buttons_[i]->setIcon(ui::Symbols::icon(marked ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
    }
}

}  // namespace quorvane
