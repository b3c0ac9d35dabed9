#include "app/views/review/report_sheet.h"

#include "app/views/review/review_rows.h"
#include "app/views/review/sheet_body.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/tinted_box.h"
#include "app/views/ui/wrapping_label.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvane {

namespace {

QColor toneColor(WriteOutcomePresentation::Tone tone) {
    switch (tone) {
    case WriteOutcomePresentation::Tone::good: return ui::green();
    case WriteOutcomePresentation::Tone::caution: return ui::orange();
    case WriteOutcomePresentation::Tone::bad: break;
    }
    return ui::red();
}

}  // namespace

ReportSheet::ReportSheet(ReviewEditor* editor, tessellon::WriteReport report, QWidget* parent)
    : QDialog(parent),
      editor_(editor),
      report_(std::move(report)),
      headline_(WriteOutcomePresentation::headline(report_.verifiedClean(), int(report_.expectedNormalizations.size()),
                                                   int(report_.unexpectedDifferences.size()))) {
    setObjectName("reportSheet");
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(560);
    setWindowTitle(headline_.title);

    const auto frame = review::scrollingSheetBody(this);
    auto* outer = frame.outer;
    auto* body = frame.body;
    auto* column = frame.column;

    const QColor tone = toneColor(headline_.tone);
    auto* title = new ui::SymbolLabel(headline_.systemImage, headline_.title, ui::weighted(ui::title3Font(), QFont::DemiBold),
                                          tone, body);
    title->setObjectName("headline");
    column->addWidget(title);

    const bool good = headline_.tone == WriteOutcomePresentation::Tone::good;
    auto* summary = ui::wrappingLabel(QString::fromStdString(report_.outcomeSummary()), ui::calloutFont(),
                               good ? std::optional<QColor>(ui::secondary(body->palette())) : std::nullopt, true, body);
    summary->setObjectName("summary");
    column->addWidget(summary);

    if (!report_.observedAppDrops.empty()) {
        auto* box = new ui::TintedBox(ui::orange(), 0.08, body);
        box->setObjectName("droppedApps");
        box->content()->setSpacing(3);
        box->content()->addWidget(ui::wrappingLabel("Dropped by the phone (observed in the read-back, not predicted only):",
                                             ui::weighted(ui::captionFont(), QFont::Medium), std::nullopt, false, box));
        for (const auto& app : report_.observedAppDrops) {
            auto* row = review::appRow(editor, app, ui::secondary(body->palette()), box);
            row->setObjectName("droppedApp");
            box->content()->addWidget(row);
        }
        column->addWidget(box);
    }

    auto* facts = new QFormLayout;
    facts->setLabelAlignment(Qt::AlignLeft);
    auto* snapshot = ui::wrappingLabel(QString::fromStdString(report_.snapshot.url.filename().string()),
                                ui::monospacedFont(10), std::nullopt, true, body);
    snapshot->setObjectName("snapshot");
    facts->addRow(ui::wrappingLabel("Snapshot", ui::bodyFont(), std::nullopt, false, body), snapshot);
    const bool wireless = report_.transport == tessellon::TransportKind::network;
    auto* transport = new ui::SymbolLabel(wireless ? "wifi" : "cable.connector",
                                              WriteOutcomePresentation::transportText(report_.transport),
                                              ui::bodyFont(), std::nullopt, body);
    transport->setObjectName("transport");
    facts->addRow(ui::wrappingLabel("Transport", ui::bodyFont(), std::nullopt, false, body), transport);
    column->addLayout(facts);

    if (!report_.expectedNormalizations.empty()) {
        auto* area = new QScrollArea(body);
        area->setWidgetResizable(true);
        area->setMaximumHeight(160);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* lines = new QWidget(area);
        auto* list = new QVBoxLayout(lines);
        list->setSpacing(4);
        for (const auto& difference : report_.expectedNormalizations) {
            auto* entry = review::differenceEntry(difference, ui::captionFont(), ui::secondary(body->palette()),
                                                  0, 1, lines);
            entry->setObjectName("normalization");
            list->addWidget(entry);
        }
        list->addStretch(1);
        area->setWidget(lines);
        auto* disclosure = new ui::Disclosure(
            WriteOutcomePresentation::normalizationsTitle(int(report_.expectedNormalizations.size())), area, body);
        disclosure->setObjectName("normalizations");
        column->addWidget(disclosure);
    }

    if (!report_.unexpectedDifferences.empty()) {
        auto* list = new QFrame(body);
        list->setObjectName("unexpected");
        list->setFrameShape(QFrame::StyledPanel);
        list->setMinimumHeight(120);
        list->setBackgroundRole(QPalette::Base);
        list->setAutoFillBackground(true);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(8, 6, 8, 6);
        for (const auto& difference : report_.unexpectedDifferences) {
            auto* entry = review::differenceEntry(difference, ui::bodyFont(), ui::secondary(body->palette()),
                                                  2, 2, list);
            entry->setObjectName("unexpectedDifference");
            rows->addWidget(entry);
        }
        rows->addStretch(1);
        column->addWidget(list);
    }

    if (const auto advice = report_.recoveryAdvice()) {
        auto* box = new ui::TintedBox(ui::red(), 0.08, body);
        box->setObjectName("advice");
        box->content()->addWidget(ui::wrappingLabel(QString::fromStdString(*advice), ui::calloutFont(), std::nullopt, true, box));
        column->addWidget(box);
    }
    column->addStretch(1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    close_ = new QPushButton("Close", this);
    close_->setObjectName("close");
    close_->setDefault(true);
    actions->addWidget(close_);
    outer->addLayout(actions);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    if (editor) {
        connect(editor, &ReviewEditor::reportChanged, this, [this] {
            if (editor_ && !editor_->hasReport() && isVisible()) QDialog::done(QDialog::Accepted);
        });
    }
    resize(640, 520);
}

void ReportSheet::done(int result) {
    QDialog::done(result);
    // However the sheet goes away, the report goes with it.
    if (editor_) editor_->clearReport();
}

}  // namespace quorvane
