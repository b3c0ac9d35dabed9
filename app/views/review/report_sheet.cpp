/*
 * Shows the outcome of a write: a headline and its tone, apps the read-back showed were dropped,
 * the snapshot and transport facts, the expected normalizations, the unexpected differences, and,
 * for a write not verified clean, advice and a Restore Snapshot button. The editor's report and
 * the sheet follow each other: the editor clearing the report closes the sheet, and any close of
 * the sheet clears the report. Restore is disabled while the editor is busy, and restoreSnapshot
 * closes the sheet before asking the editor to restore.
 */
#include "app/views/review/report_sheet.h"

#include "app/views/review/list_panel.h"
#include "app/views/review/review_rows.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/form_layout.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/sheet_body.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/tinted_box.h"
#include "app/views/ui/wrapping_label.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// Tone::bad leaves the switch and falls through to red, which is also what any value outside the
// enum gets.
QColor toneColor(WriteOutcomePresentation::Tone tone) {
    switch (tone) {
    case WriteOutcomePresentation::Tone::good: return ui::green();
    case WriteOutcomePresentation::Tone::caution: return ui::orange();
    case WriteOutcomePresentation::Tone::bad: break;
    }
    return ui::red();
}

}  // namespace

// The headline is computed once, from whether the write was verified clean and from the counts of
// normalizations and unexpected differences. The window title, the symbol and the tone all come
// from it.
ReportSheet::ReportSheet(ReviewEditor* editor, tessellon::WriteReport report, DateTexts dates, QWidget* parent)
    : QDialog(parent), editor_(editor), report_(std::move(report)), dates_(std::move(dates)),
      headline_(WriteOutcomePresentation::headline(report_.verifiedClean(), int(report_.expectedNormalizations.size()),
                                                   int(report_.unexpectedDifferences.size()))) {
    setObjectName("reportSheet");
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(560);
    ui::setWindowTitle(this, headline_.title);

    const auto frame = ui::scrollingSheetBody(this);
    auto* body = frame.body;
    auto* column = frame.column;
    addVerdict(column, body);
    if (!report_.observedAppDrops.empty()) column->addWidget(buildDroppedApps(body));
    column->addLayout(buildFacts(body));
    if (!report_.expectedNormalizations.empty()) column->addWidget(buildNormalizations(body));
    if (!report_.unexpectedDifferences.empty()) column->addWidget(buildUnexpected(body));
    // One flag drives both the red advice box and the Restore Snapshot button, so either both
    // appear or neither does.
    const bool unclean = !report_.verifiedClean();
    if (unclean) {
        auto* box = new ui::TintedBox(ui::red(), 0.08, body);
        box->setObjectName("advice");
        box->content()->addWidget(ui::wrappingLabel(WriteOutcomePresentation::uncleanAdvice(report_.snapshot, dates_),
                                                    ui::calloutFont(), std::nullopt, true, box));
        column->addWidget(box);
    }
    column->addStretch(1);

    close_ = new QPushButton("Close", this);
    close_->setObjectName("close");
    close_->setDefault(true);
    if (unclean) {
        // restore_ is created only here, for a write that is not clean; the block further down
        // that tracks busy keys off it.
        restore_ = new QPushButton(QStringLiteral("Restore Snapshot\u2026"), this);
        restore_->setObjectName("restoreSnapshot");
        restore_->setAutoDefault(false);
        ui::setPlainToolTip(restore_, QStringLiteral("Load the snapshot of ") +
                                          WriteOutcomePresentation::snapshotName(report_.snapshot, dates_) +
                                          QStringLiteral(" into the editor and review writing it back"));
        connect(restore_, &QPushButton::clicked, this, &ReportSheet::restoreSnapshot);
        frame.outer->addLayout(ui::row({ui::stretch(), restore_, close_}));
    } else {
        frame.outer->addLayout(ui::row({ui::stretch(), close_}));
    }
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    // The verdict opens on Close, its default; the body is read out with the sheet.
    close_->setFocus(Qt::OtherFocusReason);
    if (editor) {
        connect(editor, &ReviewEditor::reportChanged, this, [this] {
            // Calls QDialog::done directly, skipping the override, so clearReport is not called
            // for a report already gone.
            if (editor_ && !editor_->hasReport() && isVisible()) QDialog::done(QDialog::Accepted);
        });
    }
    if (restore_) {
        // The reload after the write keeps the session busy a moment; a stage then would be lost to it.
        auto follow = [this] { restore_->setEnabled(editor_ && !editor_->busy()); };
        follow();
        if (editor) connect(editor, &ReviewEditor::changed, this, follow);
    }
    resize(640, 520);
}

void ReportSheet::restoreSnapshot() {
    // The editor pointer and the snapshot are copied into locals first, so the restore after
    // accept() reads nothing from the sheet, whatever closing it sets off.
    QPointer<ReviewEditor> editor = editor_;
    const tessellon::Snapshot snapshot = report_.snapshot;
    if (!editor || editor->busy()) return;
    accept();
    // The QPointer is checked again because accept() has run done, and clearReport with it, in
    // between.
    if (editor) editor->restoreSnapshot(snapshot);
}

void ReportSheet::addVerdict(QVBoxLayout* column, QWidget* body) {
    auto* title =
        new ui::SymbolLabel(headline_.systemImage, headline_.title, ui::weighted(ui::title3Font(), QFont::DemiBold),
                            ui::readable(toneColor(headline_.tone), palette().color(QPalette::Window)), body);
    title->setObjectName("headline");
    // Only a good tone shows the summary in the secondary colour; caution and bad use the default
    // text colour.
    const bool good = headline_.tone == WriteOutcomePresentation::Tone::good;
    // An unclean write's raw lines are not read out here: the words under it say the same.
    const QString text = report_.verifiedClean() ? QString::fromStdString(report_.outcomeSummary())
                                                 : WriteOutcomePresentation::uncleanSummary(report_);
    auto* summary =
        ui::wrappingLabel(text, ui::calloutFont(),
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
    // Named as the Snapshots sheet names it: by its date, its file under it.
    const bool taken = !report_.snapshot.url.empty();
    auto* snapshot = ui::wrappingLabel(taken ? WriteOutcomePresentation::snapshotName(report_.snapshot, dates_)
                                             : QStringLiteral("None"),
                                       ui::bodyFont(), std::nullopt, true, body);
    snapshot->setObjectName("snapshot");
    auto* file = ui::wrappingLabel(QString::fromStdString(report_.snapshot.filename()), ui::monospacedFont(10),
                                   ui::secondary(body->palette()), true, body);
    file->setObjectName("snapshotFile");
    file->setVisible(taken);
    auto* snapshotField = new QWidget(body);
    ui::column(snapshotField, {snapshot, file}, {.spacing = 2, .margin = 0});
    const bool wireless = report_.transport == tessellon::TransportKind::network;
    auto* transport = new ui::SymbolLabel(wireless ? "wifi" : "cable.connector",
                                          WriteOutcomePresentation::transportText(report_.transport), ui::bodyFont(),
                                          std::nullopt, body);
    transport->setObjectName("transport");
    return ui::form({{QStringLiteral("Snapshot"), snapshotField}, {QStringLiteral("Transport"), transport}});
}

QWidget* ReportSheet::buildNormalizations(QWidget* body) {
    // The list is capped at 160 pixels with its vertical scroll bar always shown, so a long run of
    // normalizations cannot stretch the sheet.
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
    ReviewEditor* editor = editor_;
    // Without an editor, each subject is named by its own label().
    auto naming = [editor](const tessellon::ChangeSubject& subject) {
        return editor ? editor->name(subject) : subject.label();
    };
    for (const QString& words : WriteOutcomePresentation::unexpectedInWords(report_, naming)) {
        auto* line = ui::wrappingLabel(words, ui::bodyFont(), std::nullopt, true, list.frame);
        line->setObjectName("unexpectedDifference");
        list.rows->addWidget(line);
    }

    auto* diff = review::differenceText(report_.unexpectedDifferences, QStringLiteral("Exact diff"), ui::calloutFont(),
                                        ui::secondary(body->palette()), list.frame);
    diff->setObjectName("diffText");
    // Uses the plan sheet's exactDiffTitle, so both sheets word the count the same way.
    auto* disclosure = new ui::Disclosure(
        PlanReviewPresentation::exactDiffTitle(int(report_.unexpectedDifferences.size())), diff, list.frame);
    disclosure->setObjectName("exactDiff");
    ui::add(list.rows, {ui::space(6), disclosure, ui::stretch()});
    return list.frame;
}

void ReportSheet::done(int result) {
    // The base done hides the sheet first, so the reportChanged handler's isVisible check fails if
    // clearing the report sets it off.
    QDialog::done(result);
    // However the sheet goes away, the report goes with it.
    if (editor_) editor_->clearReport();
}

}  // namespace quorvane
