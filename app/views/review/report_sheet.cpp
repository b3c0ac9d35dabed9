#include "app/views/review/report_sheet.h"

#include "app/views/review/review_rows.h"
#include "app/views/review/sheet_body.h"
#include "app/views/review/review_style.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvane {

namespace {

using review::plainLabel;
using review::TextStyle;

using review::text;

QColor toneColor(WriteOutcomePresentation::Tone tone) {
    switch (tone) {
    case WriteOutcomePresentation::Tone::good: return review::green();
    case WriteOutcomePresentation::Tone::caution: return review::orange();
    case WriteOutcomePresentation::Tone::bad: break;
    }
    return review::red();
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
    auto* title = new review::SymbolLabel(headline_.systemImage, headline_.title, review::textFont(TextStyle::title3, QFont::DemiBold),
                                          tone, body);
    title->setObjectName("headline");
    column->addWidget(title);

    const bool good = headline_.tone == WriteOutcomePresentation::Tone::good;
    auto* summary = plainLabel(text(report_.outcomeSummary()), review::textFont(TextStyle::callout),
                               good ? std::optional<QColor>(review::secondary(body)) : std::nullopt, true, body);
    summary->setObjectName("summary");
    column->addWidget(summary);

    if (!report_.observedAppDrops.empty()) {
        auto* box = new review::TintedBox(review::orange(), 0.08, body);
        box->setObjectName("droppedApps");
        box->content()->setSpacing(3);
        box->content()->addWidget(plainLabel("Dropped by the phone (observed in the read-back, not predicted only):",
                                             review::textFont(TextStyle::caption, QFont::Medium), std::nullopt, false, box));
        for (const auto& app : report_.observedAppDrops) {
            auto* row = review::appRow(editor, app, review::secondary(body), box);
            row->setObjectName("droppedApp");
            box->content()->addWidget(row);
        }
        column->addWidget(box);
    }

    auto* facts = new QFormLayout;
    facts->setLabelAlignment(Qt::AlignLeft);
    auto* snapshot = plainLabel(text(report_.snapshot.url.filename().string()),
                                review::textFont(TextStyle::caption, QFont::Normal, true), std::nullopt, true, body);
    snapshot->setObjectName("snapshot");
    facts->addRow(plainLabel("Snapshot", review::textFont(TextStyle::body), std::nullopt, false, body), snapshot);
    const bool wireless = report_.transport == tessellon::TransportKind::network;
    auto* transport = new review::SymbolLabel(wireless ? "wifi" : "cable.connector",
                                              WriteOutcomePresentation::transportText(report_.transport),
                                              review::textFont(TextStyle::body), std::nullopt, body);
    transport->setObjectName("transport");
    facts->addRow(plainLabel("Transport", review::textFont(TextStyle::body), std::nullopt, false, body), transport);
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
            auto* entry = review::differenceEntry(difference, review::textFont(TextStyle::caption), review::secondary(body),
                                                  0, 1, lines);
            entry->setObjectName("normalization");
            list->addWidget(entry);
        }
        list->addStretch(1);
        area->setWidget(lines);
        auto* disclosure = new review::Disclosure(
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
            auto* entry = review::differenceEntry(difference, review::textFont(TextStyle::body), review::secondary(body),
                                                  2, 2, list);
            entry->setObjectName("unexpectedDifference");
            rows->addWidget(entry);
        }
        rows->addStretch(1);
        column->addWidget(list);
    }

    if (const auto advice = report_.recoveryAdvice()) {
        auto* box = new review::TintedBox(review::red(), 0.08, body);
        box->setObjectName("advice");
        box->content()->addWidget(plainLabel(text(*advice), review::textFont(TextStyle::callout), std::nullopt, true, box));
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
