#include "app/views/editor/canvas_chrome.h"

#include "app/editor/drop_rules.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_accessibility.h"
#include "app/views/editor/editor_paint.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace paint = editorpaint;
using tessellon::EntryLocation;

// ---- arrows

PageArrowButton::PageArrowButton(QString systemImage, QString help, QWidget* parent)
    : QToolButton(parent), systemImage_(std::move(systemImage)) {
    setFixedSize(28, 44);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    paint::setPlainToolTip(this, help);
    setAccessibleName(help);
}

void PageArrowButton::setArrowDisabled(bool disabled) {
    setEnabled(!disabled);
    update();
}

void PageArrowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint::paintSymbol(p, QRectF(4, 12, 20, 20), systemImage_, isEnabled() ? paint::secondary() : paint::tertiary());
    if (hasFocus()) paint::paintFocusRing(p, QRectF(rect()), 6);
}

// ---- page tab

PageTabButton::PageTabButton(EditorModel* editor, int page, QUndoStack* undo, QWidget* parent)
    : QPushButton(QLocale().toString(page + 1), parent), editor_(editor), page_(page), undo_(undo) {
    setAcceptDrops(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName("Page " + QLocale().toString(page + 1));
    setMinimumWidth(32);
    installEditorAccessibility();
    connect(this, &QPushButton::clicked, this, [this] {
        if (editor_ && editor_->currentPage() != page_) editor_->setCurrentPage(page_);
    });
}

bool PageTabButton::isCurrent() const { return editor_ && editor_->currentPage() == page_; }

bool PageTabButton::showsSearchMarker() const {
    return editor_ && editor_->search().result().highlightedPages.count(page_) > 0;
}

void PageTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 3, -1, -1);
    QColor fill = paint::accent();
    fill.setAlphaF(0.25f);
    if (highlight_.on()) p.fillPath(paint::roundedRect(r, 6), fill);
    const bool current = isCurrent();
    QColor tint = current ? paint::accent() : paint::secondary();
    QColor bezel = tint;
    bezel.setAlphaF(current ? 0.2f : 0.12f);
    p.fillPath(paint::roundedRect(r.adjusted(1, 1, -1, -1), 5), bezel);
    p.setFont(paint::bodyFont());
    p.setPen(current ? paint::accent() : paint::primary());
    p.drawText(r, Qt::AlignCenter, text());
    if (highlight_.on()) paint::strokeInside(p, r, 6, paint::accent(), 1.5);
    if (hasFocus()) paint::paintFocusRing(p, r, 6);
    if (showsSearchMarker()) {
        p.setPen(Qt::NoPen);
        p.setBrush(paint::accent());
        p.drawEllipse(QRectF(r.right() - 7 + 2, r.top() - 2, 7, 7));
    }
}

void PageTabButton::dragEnterEvent(QDragEnterEvent* event) { highlight_.enter(event); }

void PageTabButton::dragLeaveEvent(QDragLeaveEvent*) { highlight_.leave(); }

void PageTabButton::dropEvent(QDropEvent* event) {
    const auto token = highlight_.dropToken(event, bool(editor_));
    if (!token) return;
    DropHighlight::settle(event, editor_->handleDrop(*token, EntryLocation::page(page_, drops::endIndex), undo_));
}

// ---- add-page tab

AddPageTab::AddPageTab(EditorModel* editor, QUndoStack* undo, QWidget* parent)
    : QPushButton(QStringLiteral("\uFF0B page"), parent), editor_(editor), undo_(undo) {
    setAcceptDrops(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName("Add a page");
    setFont(paint::captionFont());
    paint::setPlainToolTip(this, "Add a page: click, or drop an entry here to start one");
    const QFontMetrics fm(font());
    setFixedSize(fm.horizontalAdvance(text()) + 16, fm.height() + 8);
    connect(this, &QPushButton::clicked, this, [this] {
        if (editor_) editor_->addPage(undo_);
    });
}

void AddPageTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QColor fill = paint::accent();
    fill.setAlphaF(0.25f);
    p.fillPath(paint::roundedRect(r, r.height() / 2), highlight_.on() ? fill : paint::quaternary());
    if (highlight_.on()) paint::strokeInside(p, r, r.height() / 2, paint::accent(), 1.5);
    // The fullwidth plus has no glyph in the fonts here: draw it, then the rest of the label.
    p.setFont(font());
    p.setPen(paint::primary());
    const QFontMetricsF fm(font());
    const QString rest = text().mid(1);
    const double plus = fm.height() * 0.6;
    const double total = plus + fm.horizontalAdvance(rest);
    const double x = r.center().x() - total / 2;
    const QPointF c(x + plus / 2, r.center().y());
    p.setPen(QPen(paint::primary(), 1.2));
    p.drawLine(c - QPointF(plus / 2 - 1, 0), c + QPointF(plus / 2 - 1, 0));
    p.drawLine(c - QPointF(0, plus / 2 - 1), c + QPointF(0, plus / 2 - 1));
    p.setPen(paint::primary());
    p.drawText(QRectF(x + plus, r.top(), total - plus + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, rest);
    if (hasFocus()) paint::paintFocusRing(p, r, r.height() / 2);
}

void AddPageTab::dragEnterEvent(QDragEnterEvent* event) { highlight_.enter(event); }

void AddPageTab::dragLeaveEvent(QDragLeaveEvent*) { highlight_.leave(); }

void AddPageTab::dropEvent(QDropEvent* event) {
    QPointer<EditorModel> editor = editor_;
    const auto token = highlight_.dropToken(event, bool(editor));
    if (!token) return;
    const auto before = std::int64_t(editor->layout().pages.size());
    const bool taken = editor->handleDrop(*token, EntryLocation::page(before, 0), undo_);
    // The drop may have rebuilt the tab row: only locals from here on.
    if (taken && editor) {
        const auto count = std::int64_t(editor->layout().pages.size());
        if (count != editor->currentPage() + 1) editor->setCurrentPage(int(count - 1));
    }
    DropHighlight::settle(event, taken);
}

// ---- tab row

namespace {

// Lines of tabs shown at once; further lines scroll.
constexpr int visibleLines = 4;
constexpr int lineSpacing = 6;
constexpr int tabSpacing = 8;

}  // namespace

PageTabsView::PageTabsView(EditorModel* editor, QUndoStack* undo, QWidget* parent)
    : QWidget(parent), editor_(editor), undo_(undo), strip_(new QScrollArea(this)), linesWidget_(new QWidget),
      lines_(new QVBoxLayout(linesWidget_)) {
    outer_ = new QHBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(tabSpacing);
    outer_->addWidget(strip_, 1);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(lineSpacing);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip_->setWidgetResizable(true);
    strip_->setWidget(linesWidget_);
    strip_->setFocusPolicy(Qt::NoFocus);
    strip_->setAutoFillBackground(false);
    strip_->viewport()->setAutoFillBackground(false);
    linesWidget_->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto redraw = [this] {
        for (auto& t : tabs_)
            if (t) t->update();
    };
    connect(editor, &EditorModel::layoutChanged, this, &PageTabsView::rebuild);
    connect(editor, &EditorModel::metricsChanged, this, &PageTabsView::rebuild);
    connect(editor, &EditorModel::currentPageChanged, this, redraw);
    connect(editor, &EditorModel::currentPageChanged, this, [this] { announcePageTabs(this); });
    connect(editor, &EditorModel::currentPageChanged, this, &PageTabsView::revealCurrentTab);
    connect(&editor->search(), &EditorSearch::resultChanged, this, redraw);
    rebuild();
}

std::vector<PageTabButton*> PageTabsView::tabs() const {
    std::vector<PageTabButton*> out;
    for (const auto& t : tabs_)
        if (t) out.push_back(t);
    return out;
}

void PageTabsView::setLineWidthLimit(int limit) {
    if (lineWidthLimit_ == limit) return;
    lineWidthLimit_ = limit;
    flow();
}

int PageTabsView::lineCount() const { return lines_->count(); }

QSize PageTabsView::sizeHint() const {
    QSize hint = linesWidget_->sizeHint();
    if (lineCount() > visibleLines) hint.rwidth() += strip_->verticalScrollBar()->sizeHint().width();
    if (strip_->maximumHeight() < QWIDGETSIZE_MAX) hint.setHeight(strip_->maximumHeight());
    if (addPage_ && addPage_->parentWidget() == this) {
        hint.rwidth() += tabSpacing + addPage_->sizeHint().width();
        hint.setHeight(std::max(hint.height(), addPage_->sizeHint().height()));
    }
    return hint;
}

QSize PageTabsView::minimumSizeHint() const { return {std::min(sizeHint().width(), 160), sizeHint().height()}; }

void PageTabsView::revealCurrentTab() {
    if (!editor_) return;
    const int page = editor_->currentPage();
    if (page < 0 || page >= int(tabs_.size()) || !tabs_[std::size_t(page)]) return;
    lines_->activate();
    strip_->ensureWidgetVisible(tabs_[std::size_t(page)], 0, lineSpacing);
}

void PageTabsView::rebuild() {
    if (!editor_) return;
    const int pages = int(editor_->layout().pages.size());
    const bool wantAdd = pages < editor_->metrics().maxPages;
    if (int(tabs().size()) == pages && (addPage_ != nullptr) == wantAdd) return;
    // Tabs may be on the stack of a drop: hide now, delete later.
    for (auto& t : tabs_) {
        if (!t) continue;
        t->hide();
        t->deleteLater();
    }
    tabs_.clear();
    if (addPage_) {
        outer_->removeWidget(addPage_);
        addPage_->hide();
        addPage_->deleteLater();
        addPage_ = nullptr;
    }
    for (int i = 0; i < pages; ++i) tabs_.emplace_back(new PageTabButton(editor_, i, undo_, linesWidget_));
    if (wantAdd) addPage_ = new AddPageTab(editor_, undo_, linesWidget_);
    flow();
}

void PageTabsView::flow() {
    // All in lines within the limit when they fit in the lines shown, as they usually do; else
    // the page tabs scroll beside the scroll bar and the add-page tab stays in reach beside them.
    if (addPage_) outer_->removeWidget(addPage_);
    int limit = lineWidthLimit_;
    bool addBeside = false;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<QWidget*> items;
        for (auto* t : tabs()) items.push_back(t);
        if (addPage_ && !addBeside) items.push_back(addPage_);
        while (auto* item = lines_->takeAt(0)) delete item;  // the lines only; the tabs stay children
        QHBoxLayout* line = nullptr;
        int used = 0;
        for (auto* item : items) {
            const int width = item->sizeHint().width();
            if (!line || (limit > 0 && used > 0 && used + tabSpacing + width > limit)) {
                line = new QHBoxLayout;
                line->setSpacing(tabSpacing);
                line->addStretch(1);
                line->addStretch(1);
                lines_->addLayout(line);
                used = 0;
            }
            // Between the two stretches, so every line is centred.
            line->insertWidget(line->count() - 1, item);
            item->show();
            used += (used > 0 ? tabSpacing : 0) + width;
        }
        if (lineCount() <= visibleLines || limit <= 0) break;
        addBeside = addPage_ != nullptr;
        limit -= strip_->verticalScrollBar()->sizeHint().width();
        if (addBeside) limit = std::max(1, limit - tabSpacing - addPage_->sizeHint().width());
    }
    if (addPage_ && addBeside) {
        outer_->addWidget(addPage_, 0, Qt::AlignVCenter);
        addPage_->show();
    }
    int lineHeight = 0;
    for (auto* t : tabs()) lineHeight = std::max(lineHeight, t->sizeHint().height());
    if (addPage_) lineHeight = std::max(lineHeight, addPage_->sizeHint().height());
    const int shown = std::min(lineCount(), visibleLines);
    strip_->setFixedHeight(shown > 0 ? shown * lineHeight + (shown - 1) * lineSpacing : 0);
    updateGeometry();
    revealCurrentTab();
}

}  // namespace quorvane
