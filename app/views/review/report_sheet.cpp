#include "app/views/review/report_sheet.h"

#include "app/views/review/list_panel.h"
#include "app/views/review/review_rows.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/form_layout.h"
#include "app/views/ui/sheet_body.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/tinted_box.h"
#include "app/views/ui/wrapping_label.h"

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
    : QDialog(parent), editor_(editor), report_(std::move(report)),
      headline_(WriteOutcomePresentation::headline(report_.verifiedClean(), int(report_.expectedNormalizations.size()),
                                                   int(report_.unexpectedDifferences.size()))) {
    setObjectName("reportSheet");
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(560);
    setWindowTitle(headline_.title);

    const auto frame = ui::scrollingSheetBody(this);
    auto* body = frame.body;
    auto* column = frame.column;
    addVerdict(column, body);
    if (!report_.observedAppDrops.empty()) column->addWidget(buildDroppedApps(body));
    column->addLayout(buildFacts(body));
    if (!report_.expectedNormalizations.empty()) column->addWidget(buildNormalizations(body));
    if (!report_.unexpectedDifferences.empty()) column->addWidget(buildUnexpected(body));
    if (const auto advice = report_.recoveryAdvice()) {
        auto* box = new ui::TintedBox(ui::red(), 0.08, body);
        box->setObjectName("advice");
        box->content()->addWidget(
            ui::wrappingLabel(QString::fromStdString(*advice), ui::calloutFont(), std::nullopt, true, box));
        column->addWidget(box);
    }
    column->addStretch(1);

    close_ = new QPushButton("Close", this);
    close_->setObjectName("close");
    close_->setDefault(true);
    frame.outer->addLayout(ui::row({ui::stretch(), close_}));
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    if (editor) {
        connect(editor, &ReviewEditor::reportChanged, this, [this] {
            if (editor_ && !editor_->hasReport() && isVisible()) QDialog::done(QDialog::Accepted);
        });
    }
    resize(640, 520);
}

void ReportSheet::addVerdict(QVBoxLayout* column, QWidget* body) {
    auto* title =
        new ui::SymbolLabel(headline_.systemImage, headline_.title, ui::weighted(ui::title3Font(), QFont::DemiBold),
                            ui::readable(toneColor(headline_.tone), palette().color(QPalette::Window)), body);
    title->setObjectName("headline");
    const bool good = headline_.tone == WriteOutcomePresentation::Tone::good;
    auto* summary =
        ui::wrappingLabel(QString::fromStdString(report_.outcomeSummary()), ui::calloutFont(),
                          good ? std::optional<QColor>(ui::secondary(body->palette())) : std::nullopt, true, body);
    summary->setObjectName("summary");
    ui::add(column, {title, summary});
}

QWidget* ReportSheet::buildDroppedApps(QWidget* body) {
    auto* box = new ui::TintedBox(ui::orange(), 0.08, body);
    box->setObjectName("droppedApps");
    box->content()->setSpacing(3);
    box->content()->addWidget(ui::wrappingLabel("Dropped by the phone (observed in the read-back, not predicted only):",
                                                ui::weighted(ui::captionFont(), QFont::Medium), std::nullopt, false,
                                                box));
    for (const auto& app : report_.observedAppDrops) {
        auto* row = review::appRow(editor_, app, ui::secondary(body->palette()), box);
        row->setObjectName("droppedApp");
        box->content()->addWidget(row);
    }
    return box;
}

QLayout* ReportSheet::buildFacts(QWidget* body) {
    auto* snapshot = ui::wrappingLabel(QString::fromStdString(report_.snapshot.url.filename().string()),
                                       ui::monospacedFont(10), std::nullopt, true, body);
    snapshot->setObjectName("snapshot");
    const bool wireless = report_.transport == tessellon::TransportKind::network;
    auto* transport = new ui::SymbolLabel(wireless ? "wifi" : "cable.connector",
                                          WriteOutcomePresentation::transportText(report_.transport), ui::bodyFont(),
                                          std::nullopt, body);
    transport->setObjectName("transport");
    return ui::form({{QStringLiteral("Snapshot"), snapshot}, {QStringLiteral("Transport"), transport}});
}

QWidget* ReportSheet::buildNormalizations(QWidget* body) {
    auto* area = new QScrollArea(body);
    area->setWidgetResizable(true);
    area->setMaximumHeight(160);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* lines = new QWidget(area);
    auto* list = ui::column(lines, {}, {.spacing = 4});
    for (const auto& difference : report_.expectedNormalizations) {
        auto* entry =
            review::differenceEntry(difference, ui::captionFont(), ui::secondary(body->palette()), 0, 1, lines);
        entry->setObjectName("normalization");
        list->addWidget(entry);
    }
    list->addStretch(1);
    area->setWidget(lines);
    auto* disclosure = new ui::Disclosure(
        WriteOutcomePresentation::normalizationsTitle(int(report_.expectedNormalizations.size())), area, body);
    disclosure->setObjectName("normalizations");
    return disclosure;
}

QWidget* ReportSheet::buildUnexpected(QWidget* body) {
    const auto list = review::listPanel("unexpected", 120, body);
    for (const auto& difference : report_.unexpectedDifferences) {
        auto* entry =
            review::differenceEntry(difference, ui::bodyFont(), ui::secondary(body->palette()), 2, 2, list.frame);
        entry->setObjectName("unexpectedDifference");
        list.rows->addWidget(entry);
    }
    list.rows->addStretch(1);
    return list.frame;
}

void ReportSheet::done(int result) {
    QDialog::done(result);
    // However the sheet goes away, the report goes with it.
    if (editor_) editor_->clearReport();
}

}  // namespace quorvane
