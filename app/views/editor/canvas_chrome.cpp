#include "app/views/editor/canvas_chrome.h"

#include "app/editor/drop_rules.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_paint.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace quorvane {

namespace paint = editorpaint;
using tessellon::EntryLocation;

// ---- arrows

PageArrowButton::PageArrowButton(QString systemImage, QString help, QWidget* parent)
    : QToolButton(parent), systemImage_(std::move(systemImage)) {
    setFixedSize(28, 44);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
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
}

// ---- page tab

PageTabButton::PageTabButton(EditorModel* editor, int page, QUndoStack* undo, QWidget* parent)
    : QPushButton(QLocale().toString(page + 1), parent), editor_(editor), page_(page), undo_(undo) {
    setAcceptDrops(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(32);
    connect(this, &QPushButton::clicked, this, [this] {
        if (editor_ && editor_->currentPage() != page_) editor_->setCurrentPage(page_);
    });
}

bool PageTabButton::showsSearchMarker() const {
    return editor_ && editor_->searchResult().highlightedPages.count(page_) > 0;
}

void PageTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 3, -1, -1);
    QColor fill = paint::accent();
    fill.setAlphaF(0.25f);
    if (highlight_.on()) p.fillPath(paint::roundedRect(r, 6), fill);
    const bool current = editor_ && editor_->currentPage() == page_;
    QColor tint = current ? paint::accent() : paint::secondary();
    QColor bezel = tint;
    bezel.setAlphaF(current ? 0.2f : 0.12f);
    p.fillPath(paint::roundedRect(r.adjusted(1, 1, -1, -1), 5), bezel);
    p.setFont(paint::bodyFont());
    p.setPen(current ? paint::accent() : paint::primary());
    p.drawText(r, Qt::AlignCenter, text());
    if (highlight_.on()) paint::strokeInside(p, r, 6, paint::accent(), 1.5);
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
    setFocusPolicy(Qt::NoFocus);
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

// Scrolls sideways for either wheel direction: the strip has no vertical extent to scroll.
class TabStripScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        event->accept();
    }
};

}  // namespace

PageTabsView::PageTabsView(EditorModel* editor, QUndoStack* undo, QWidget* parent)
    : QWidget(parent), editor_(editor), undo_(undo), outer_(new QHBoxLayout(this)),
      strip_(new TabStripScrollArea(this)), rowWidget_(new QWidget), row_(new QHBoxLayout(rowWidget_)) {
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(8);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    row_->setSizeConstraint(QLayout::SetFixedSize);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(false);
    strip_->setAlignment(Qt::AlignCenter);
    strip_->setWidget(rowWidget_);
    strip_->setAutoFillBackground(false);
    strip_->viewport()->setAutoFillBackground(false);
    rowWidget_->setAutoFillBackground(false);
    outer_->addWidget(strip_, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto redraw = [this] {
        for (auto& t : tabs_)
            if (t) t->update();
    };
    connect(editor, &EditorModel::layoutChanged, this, &PageTabsView::rebuild);
    connect(editor, &EditorModel::metricsChanged, this, &PageTabsView::rebuild);
    connect(editor, &EditorModel::currentPageChanged, this, redraw);
    connect(editor, &EditorModel::currentPageChanged, this, &PageTabsView::revealCurrentTab);
    connect(editor, &EditorModel::searchResultChanged, this, redraw);
    rebuild();
}

std::vector<PageTabButton*> PageTabsView::tabs() const {
    std::vector<PageTabButton*> out;
    for (const auto& t : tabs_)
        if (t) out.push_back(t);
    return out;
}

bool PageTabsView::overflows() const { return strip_->viewport()->width() < rowWidget_->width(); }

QSize PageTabsView::sizeHint() const {
    QSize row = rowWidget_->sizeHint();
    if (addPage_) row.rwidth() += outer_->spacing() + addPage_->sizeHint().width();
    if (overflows()) row.rheight() += strip_->horizontalScrollBar()->sizeHint().height();
    return row;
}

QSize PageTabsView::minimumSizeHint() const {
    // Room for the add-page tab and a few numbered tabs; the rest scroll.
    const QSize hint = sizeHint();
    return QSize(std::min(hint.width(), 160), hint.height());
}

void PageTabsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool scrollbarRoom = height() > rowWidget_->height();
    if (overflows() != scrollbarRoom) updateGeometry();
    revealCurrentTab();
}

void PageTabsView::revealCurrentTab() {
    if (!editor_) return;
    const int page = editor_->currentPage();
    if (page < 0 || page >= int(tabs_.size()) || !tabs_[std::size_t(page)]) return;
    strip_->ensureWidgetVisible(tabs_[std::size_t(page)], 24, 0);
}

void PageTabsView::rebuild() {
    if (!editor_) return;
    const int pages = int(editor_->layout().pages.size());
    const bool wantAdd = pages < editor_->metrics().maxPages;
    if (int(tabs().size()) == pages && (addPage_ != nullptr) == wantAdd) return;
    // Tabs may be on the stack of a drop: hide now, delete later.
    for (auto& t : tabs_) {
        if (!t) continue;
        row_->removeWidget(t);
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
    for (int i = 0; i < pages; ++i) {
        auto* tab = new PageTabButton(editor_, i, undo_, rowWidget_);
        row_->addWidget(tab);
        tabs_.emplace_back(tab);
    }
    if (wantAdd) {
        addPage_ = new AddPageTab(editor_, undo_, this);
        outer_->addWidget(addPage_, 0, Qt::AlignVCenter);
    }
    rowWidget_->adjustSize();
    updateGeometry();
    revealCurrentTab();
}

}  // namespace quorvane
