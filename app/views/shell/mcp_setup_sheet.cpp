#include "app/views/shell/mcp_setup_sheet.h"

#include "app/core/clock.h"
#include "app/shell/app_model.h"
#include "app/core/install_location.h"
#include "app/shell/mcp_registration.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/rounded_fill.h"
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

void setSheetTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

QLabel* richFixedLabel(const QString& html, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(html);
    return label;
}

}  // namespace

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
    setWindowTitle(QStringLiteral("MCP server"));
    setMinimumSize(620, 360);
    resize(680, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(ui::Symbols::pixmap(QStringLiteral("terminal"), 18, QColor(), devicePixelRatioF()));
    titleRow->addWidget(symbol);
    auto* title = ui::plainLabel(QStringLiteral("MCP server"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(ui::weighted(ui::title3Font(), QFont::DemiBold));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    const auto registration = MCPRegistration::bundled(programFolder);
    found_ = registration.has_value();
    if (registration) {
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
        setSheetTextColor(intro, ui::secondary(palette()));
        layout->addWidget(intro);

        const struct {
            QString title;
            std::string text;
            Field field;
            const char* name;
        } snippets[] = {
            {QStringLiteral("Path"), registration->serverPath(), Field::path, "path"},
            {QStringLiteral("Claude Code"), registration->claudeCodeCommand(), Field::command, "command"},
            {QStringLiteral(".mcp.json · claude_desktop_config.json"), registration->mcpServersJSON(), Field::json,
             "json"},
        };
        for (const auto& s : snippets) {
            const QString text = QString::fromStdString(s.text);
            auto* column = new QVBoxLayout;
            column->setSpacing(4);
            auto* header = new QHBoxLayout;
            auto* heading = ui::plainLabel(s.title, this);
            heading->setFont(ui::weighted(ui::captionFont(), QFont::DemiBold));
            setSheetTextColor(heading, ui::secondary(palette()));
            header->addWidget(heading);
            header->addStretch(1);
            auto* button = new QPushButton(this);
            button->setObjectName(QStringLiteral("copy-") + QLatin1String(s.name));
            button->setAutoDefault(false);
            button->setFlat(true);
            button->setFont(ui::captionFont());
            ui::setPlainToolTip(button, QStringLiteral("Copy to the clipboard"));
            header->addWidget(button);
            column->addLayout(header);

            auto* box = new ui::RoundedFill(8, this);
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(10, 10, 10, 10);
            auto* label = ui::plainLabel(text, box);
            label->setObjectName(QStringLiteral("snippet-") + QLatin1String(s.name));
            label->setFont(ui::monospacedFont(12));
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            boxLayout->addWidget(label);
            column->addWidget(box);
            layout->addLayout(column);

            const int index = static_cast<int>(s.field);
            buttons_[index] = button;
            texts_[index] = label;
            const Field field = s.field;
            QObject::connect(button, &QPushButton::clicked, this, [this, text, field] { copy(text, field); });
        }

        auto* closing = ui::plainLabel(
            QStringLiteral("Running Quorvane from another folder changes the path; come back here and copy it again. Sixteen "
                           "tools, stdio, nothing else. Every write snapshots first and is read back and verified, the "
                           "same as Apply Changes."),
            this);
        closing->setObjectName(QStringLiteral("closing-note"));
        closing->setWordWrap(true);
        closing->setFont(ui::captionFont());
        setSheetTextColor(closing, ui::secondary(palette()));
        layout->addWidget(closing);
        setCopied(std::nullopt);
    } else {
        auto* notice = new ui::ContentUnavailableView(QStringLiteral("exclamationmark.triangle"),
                                                      QStringLiteral("Server not bundled"), QString(), this);
        notice->setObjectName(QStringLiteral("server-missing"));
        notice->setMinimumHeight(160);
        notice->setRichDescription(
            inlineCode(QStringLiteral("This copy of Quorvane has no `quorvane-mcp` at ")) +
            MCPRegistration::expectedPath(programFolder).toHtmlEscaped() +
            inlineCode(QStringLiteral(". Reinstall Quorvane, or build it from source (see README.md).")));
        layout->addWidget(notice, 1);
    }

    layout->addStretch(1);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    footer->addWidget(close);
    layout->addLayout(footer);
    QObject::connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Tall enough for every wrapped line at the ideal width.
    resize(680, std::max(360, layout->totalHeightForWidth(680)));
    QObject::connect(this, &QDialog::finished, this, [this] {
        if (model_) model_->setShowMCPSetup(false);
    });
}

QPushButton* MCPSetupSheet::copyButton(Field field) const { return buttons_[static_cast<int>(field)]; }

QString MCPSetupSheet::snippetText(Field field) const {
    auto* label = texts_[static_cast<int>(field)];
    return label ? label->text() : QString();
}

void MCPSetupSheet::copy(const QString& text, Field field) {
    QApplication::clipboard()->setText(text);
    setCopied(field);
    // Each copy starts its own timer; only the one that still finds its own mark clears it.
    QPointer<MCPSetupSheet> self(this);
    clock_.after(1.5, this, [self, field] {
        if (self && self->copied_ == field) self->setCopied(std::nullopt);
    });
}

void MCPSetupSheet::setCopied(std::optional<Field> field) {
    copied_ = field;
    for (int i = 0; i < 3; ++i) {
        if (!buttons_[i]) continue;
        const bool marked = copied_ && static_cast<int>(*copied_) == i;
        buttons_[i]->setText(marked ? QStringLiteral("Copied") : QStringLiteral("Copy"));
        buttons_[i]->setIcon(ui::Symbols::icon(marked ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
    }
}

}  // namespace quorvane
