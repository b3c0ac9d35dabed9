#include "app/views/editor/canvas_chrome.h"

#include "app/editor/drop_rules.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_accessibility.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/spoken_text.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLocale>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QUndoStack>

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
    ui::setAccessibleName(this, help);
}

void PageArrowButton::setArrowDisabled(bool disabled) {
    // A change of the enabled state repaints it; the toolbar's refreshes mostly change nothing.
    setEnabled(!disabled);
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
    ui::setAccessibleName(this, "Page " + QLocale().toString(page + 1));
    setMinimumWidth(32);
    installEditorAccessibility();
    connect(this, &QPushButton::clicked, this, [this] {
        if (!editor_) return;
        if (editor_->session().currentPage() != page_) editor_->setCurrentPage(page_);
        // The tab keeps the focus, so nothing else would say the page now shown; said again
        // when it was shown already, as the person asked.
        auto* row = parentWidget();
        ui::endAnnouncements(row);
        ui::announce(row, pageShownText(page_, int(editor_->session().layout().pages.size())));
    });
}

QString PageTabButton::pageShownText(int page, int pages) {
    return QStringLiteral("Page %1 of %2").arg(QLocale().toString(page + 1), QLocale().toString(pages));
}

QSize PageTabButton::sizeHint() const { return {widthFor(text()), QPushButton::sizeHint().height()}; }

int PageTabButton::widthFor(const QString& label) {
    return std::max(32, QFontMetrics(paint::bodyFont()).horizontalAdvance(label) + 20);
}

bool PageTabButton::isCurrent() const { return editor_ && editor_->session().currentPage() == page_; }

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
    // The accent on its own tinted bezel reads at 2.5:1: the number takes a deeper shade of it.
    const QPalette& colors = QApplication::palette();
    p.setPen(current ? ui::readable(paint::accent(), ui::over(bezel, ui::backdropShade(colors))) : paint::primary());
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

namespace {

const QString addPageHelp = QStringLiteral("Add a page: click, or drop an entry here to start one");

}  // namespace

AddPageTab::AddPageTab(EditorModel* editor, QUndoStack* undo, QWidget* parent)
    : QPushButton(QStringLiteral("\uFF0B page"), parent), editor_(editor), undo_(undo) {
    setAcceptDrops(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    installEditorAccessibility();
    ui::setAccessibleName(this, "Add a page");
    // The plus is drawn, never its glyph: measuring the label must not search every installed
    // font for one (the first search costs more than the rest of Connect's layout).
    QFont caption = paint::captionFont();
    caption.setStyleStrategy(QFont::NoFontMerging);
    setFont(caption);
    paint::setPlainToolTip(this, addPageHelp);
    const QFontMetrics fm(font());
    setFixedSize(fm.horizontalAdvance(text()) + 16, fm.height() + 8);
    connect(this, &QPushButton::clicked, this, [this] {
        if (limitReached_) ui::announce(this, limitText(maxPages_));
        else if (editor_) addPage();
    });
}

void AddPageTab::addPage() {
    const auto before = editor_->session().layout().pages.size();
    editor_->addPage(undo_);
    const auto pages = editor_->session().layout().pages.size();
    if (pages > before) ui::announce(this, addedText(int(pages)));
}

QString AddPageTab::addedText(int pages) { return QStringLiteral("Page %1 added").arg(QLocale().toString(pages)); }

QString AddPageTab::removedText(int page) { return QStringLiteral("Page %1 removed").arg(QLocale().toString(page)); }

QString AddPageTab::limitText(std::int64_t maxPages) {
    return QStringLiteral("This device allows at most %1 pages").arg(QLocale().toString(qlonglong(maxPages)));
}

void AddPageTab::setLimitReached(bool reached, std::int64_t maxPages) {
    if (reached == limitReached_ && maxPages == maxPages_) return;
    limitReached_ = reached;
    maxPages_ = maxPages;
    // Also what a screen reader reads as the tab's description.
    paint::setPlainToolTip(this, reached ? limitText(maxPages) : addPageHelp);
    ui::setAccessibleName(this, reached ? QStringLiteral("Add a page: ") + limitText(maxPages).toLower()
                                        : QStringLiteral("Add a page"));
    update();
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
    const QFontMetricsF fm(font());
    const QString rest = text().mid(1);
    const double plus = fm.height() * 0.6;
    const double total = plus + fm.horizontalAdvance(rest);
    const double x = r.center().x() - total / 2;
    const QPointF c(x + plus / 2, r.center().y());
    // At the limit it stays a control a person can reach, so its words stay readable.
    const QColor ink = !isEnabled() ? paint::tertiary() : limitReached_ ? paint::secondary() : paint::primary();
    p.setPen(QPen(ink, 1.2));
    p.drawLine(c - QPointF(plus / 2 - 1, 0), c + QPointF(plus / 2 - 1, 0));
    p.drawLine(c - QPointF(0, plus / 2 - 1), c + QPointF(0, plus / 2 - 1));
    p.setPen(ink);
    p.drawText(QRectF(x + plus, r.top(), total - plus + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, rest);
    if (hasFocus()) paint::paintFocusRing(p, r, r.height() / 2);
}

void AddPageTab::dragEnterEvent(QDragEnterEvent* event) {
    // At the limit no drop starts a page.
    if (limitReached_) {
        event->ignore();
        return;
    }
    highlight_.enter(event);
}

void AddPageTab::dragLeaveEvent(QDragLeaveEvent*) { highlight_.leave(); }

void AddPageTab::dropEvent(QDropEvent* event) {
    QPointer<EditorModel> editor = editor_;
    QPointer<AddPageTab> self(this);
    const auto token = highlight_.dropToken(event, bool(editor) && !limitReached_);
    if (!token) return;
    const auto before = std::int64_t(editor->session().layout().pages.size());
    const bool taken = editor->handleDrop(*token, EntryLocation::page(before, 0), undo_);
    // The drop may have rebuilt the tab row: only locals from here on.
    if (taken && editor) {
        const auto count = std::int64_t(editor->session().layout().pages.size());
        if (count != editor->session().currentPage() + 1) editor->setCurrentPage(int(count - 1));
        if (count > before && self) ui::announce(self, addedText(int(count)));
    }
    DropHighlight::settle(event, taken);
}

// ---- tab row

namespace {

constexpr int tabSpacing = 8;

}  // namespace

PageTabsView::PageTabsView(EditorModel* editor, QUndoStack* undo, QWidget* parent)
    : QWidget(parent), editor_(editor), undo_(undo), row_(ui::row(this, {}, {.spacing = tabSpacing, .margin = 0})) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto redraw = [this] {
        for (auto& t : tabs_)
            if (t) t->update();
    };
    connect(&editor->session(), &EditorSession::layoutChanged, this, &PageTabsView::rebuild);
    connect(&editor->session(), &EditorSession::metricsChanged, this, &PageTabsView::rebuild);
    connect(&editor->session(), &EditorSession::currentPageChanged, this, redraw);
    connect(&editor->session(), &EditorSession::currentPageChanged, this, [this] { announcePageTabs(this); });
    connect(&editor->session(), &EditorSession::currentPageChanged, this, &PageTabsView::showCurrentPage);
    connect(&editor->search(), &EditorSearch::resultChanged, this, redraw);
}

PageTabsView::~PageTabsView() = default;

std::vector<PageTabButton*> PageTabsView::tabs() const {
    settle();
    std::vector<PageTabButton*> out;
    for (const auto& t : tabs_)
        if (t) out.push_back(t);
    return out;
}

AddPageTab* PageTabsView::addPageTab() const {
    settle();
    return addPage_;
}

bool PageTabsView::compact() const {
    settle();
    return compact_;
}

QSpinBox* PageTabsView::pageField() const {
    settle();
    return pageField_;
}

void PageTabsView::setLineWidthLimit(int limit) {
    if (lineWidthLimit_ == limit) return;
    lineWidthLimit_ = limit;
    rebuild();
}

QSize PageTabsView::sizeHint() const {
    settle();
    return QWidget::sizeHint();
}

QSize PageTabsView::minimumSizeHint() const {
    settle();
    // The row gives way to the field once the width given shrinks below it.
    const QSize hint = QWidget::minimumSizeHint();
    return {std::min(hint.width(), 160), hint.height()};
}

void PageTabsView::showEvent(QShowEvent* event) {
    settle();
    QWidget::showEvent(event);
}

void PageTabsView::rebuild() {
    // Most edits keep the number of pages.
    if (!dirty_ && editor_ && int(editor_->session().layout().pages.size()) == flowedPages_ &&
        lineWidthLimit_ == flowedLimit_ && editor_->session().metrics().maxPages == flowedMaxPages_)
        return;
    dirty_ = true;
    updateGeometry();
    // Settled by the layout pass this asks for, or else once the events of now are done.
    if (settlePending_) return;
    settlePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            settlePending_ = false;
            settle();
        },
        Qt::QueuedConnection);
}

void PageTabsView::settle() const {
    if (!dirty_) return;
    // Only the row's own widgets change; what callers see of it stays the same.
    auto* self = const_cast<PageTabsView*>(this);
    self->dirty_ = false;
    self->flow();
}

bool PageTabsView::tabsFit(int pages) const {
    if (lineWidthLimit_ <= 0) return true;
    // Labels of one length are about as wide: measure one of each length.
    int used = 0;
    for (int first = 1, length = 1; first <= pages; first *= 10, ++length) {
        const int last = std::min(pages, first * 10 - 1);
        used += (last - first + 1) * (PageTabButton::widthFor(QLocale().toString(last)) + tabSpacing);
        if (used > lineWidthLimit_) return false;
    }
    used += addPage_ ? addPage_->sizeHint().width() : AddPageTab(nullptr, nullptr).sizeHint().width();
    return used <= lineWidthLimit_;
}

bool PageTabsView::holdFocusOfTabsFrom(std::size_t first) {
    // Hidden under the focus, a tab would hand it on to the next control (the toolbar), heard:
    // it waits here unheard, for the tab of the page shown.
    for (std::size_t i = first; i < tabs_.size(); ++i) {
        if (tabs_[i] && tabs_[i]->hasFocus()) {
            ui::unheard([this] { setFocus(Qt::OtherFocusReason); });
            return true;
        }
    }
    return false;
}

QWidget* PageTabsView::shownPageControl() const {
    if (compact_) return pageField_;
    const int current = editor_ ? editor_->session().currentPage() : -1;
    return current >= 0 && std::size_t(current) < tabs_.size() ? tabs_[std::size_t(current)].data() : nullptr;
}

void PageTabsView::flow() {
    if (!editor_) return;
    const int pages = int(editor_->session().layout().pages.size());
    const std::int64_t maxPages = editor_->session().metrics().maxPages;
    const bool compact = !tabsFit(pages);
    flowedPages_ = pages;
    flowedLimit_ = lineWidthLimit_;
    flowedMaxPages_ = maxPages;
    while (auto* item = row_->takeAt(0)) delete item;  // the spacing only; the widgets stay children
    // Tabs may be on the stack of a drop: hide now, delete later.
    auto retire = [](QWidget* w) {
        w->hide();
        w->deleteLater();
    };
    const std::size_t keep = compact ? 0 : std::size_t(pages);
    const bool focusHeld = holdFocusOfTabsFrom(keep);
    for (std::size_t i = keep; i < tabs_.size(); ++i)
        if (tabs_[i]) retire(tabs_[i]);
    if (tabs_.size() > keep) tabs_.resize(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        if (i < tabs_.size() && tabs_[i]) continue;
        auto* tab = new PageTabButton(editor_, int(i), undo_, this);
        if (i < tabs_.size()) tabs_[i] = tab;
        else tabs_.emplace_back(tab);
    }
    if (!addPage_) addPage_ = new AddPageTab(editor_, undo_, this);
    if (compact && !pageField_) {
        pageField_ = new QSpinBox(this);
        pageField_->setObjectName("page-number");
        ui::setAccessibleName(pageField_, "Page number");
        paint::setPlainToolTip(pageField_, "The page shown: type a page number, or step with the arrow keys");
        // Typing 38 goes to page 38, not to page 3 first.
        pageField_->setKeyboardTracking(false);
        pageField_->setPrefix("Page ");
        connect(pageField_, &QSpinBox::valueChanged, this, [this](int value) {
            if (editor_ && editor_->session().currentPage() != value - 1) editor_->setCurrentPage(value - 1);
        });
    }
    compact_ = compact;
    row_->addStretch(1);
    if (compact) {
        pageField_->setSuffix(" of " + QLocale().toString(pages));
        showCurrentPage();
        row_->addWidget(pageField_, 0, Qt::AlignVCenter);
        pageField_->show();
    } else {
        if (pageField_) pageField_->hide();
        for (auto& t : tabs_) {
            row_->addWidget(t);
            t->show();
        }
    }
    row_->addWidget(addPage_, 0, Qt::AlignVCenter);
    addPage_->show();
    // Tab and the arrows go as the row reads: the tabs (or the field), then the add-page tab,
    // however late each was made. The editor's Tab stops follow the children's order.
    QWidget* previous = nullptr;
    auto inOrder = [&previous](QWidget* w) {
        w->raise();
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    };
    if (compact) inOrder(pageField_);
    else
        for (auto& t : tabs_) inOrder(t);
    inOrder(addPage_);
    if (QWidget* shown = shownPageControl(); focusHeld)
        (shown ? shown : static_cast<QWidget*>(addPage_))->setFocus(Qt::OtherFocusReason);
    const bool limitReached = pages >= maxPages;
    const bool limitJustReached = limitReached && !addPage_->limitReached();
    addPage_->setLimitReached(limitReached, maxPages);
    // The page just added is the one shown, and takes the focus; that no more can be added is
    // said at once.
    if (limitJustReached && addPage_->hasFocus()) {
        if (QWidget* shown = shownPageControl()) shown->setFocus(Qt::TabFocusReason);
        ui::announce(addPage_, AddPageTab::limitText(maxPages));
    }
    row_->addStretch(1);
    updateGeometry();
}

void PageTabsView::showCurrentPage() {
    if (!pageField_ || !editor_) return;
    const QSignalBlocker quiet(pageField_);
    pageField_->setRange(1, std::max(1, int(editor_->session().layout().pages.size())));
    pageField_->setValue(editor_->session().currentPage() + 1);
}

}  // namespace quorvane
