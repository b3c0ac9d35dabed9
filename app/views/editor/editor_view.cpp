#include "app/views/editor/editor_view.h"

#include "app/core/bidi.h"
#include "app/core/shown_text.h"
#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/connection_badge.h"
#include "app/views/editor/discard_prompt.h"
#include "app/views/editor/dock_view.h"
#include "app/views/editor/draft_offer.h"
#include "app/views/editor/drag_loop.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/editor_toolbar.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/page_grid_view.h"
#include "app/views/editor/search_views.h"
#include "app/views/ui/alert.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/keyboard_activation.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/screen_fit.h"
#include "app/views/ui/spoken_text.h"

#include "tessellon/verification/write_plan.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRegion>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace quorvane {

namespace paint = editorpaint;

// ---- Apply Changes

ApplyChangesButton::ApplyChangesButton(QWidget* parent)
    : QPushButton("Apply Changes", parent), badgeFont_(paint::font(10, QFont::DemiBold)) {
    setAutoDefault(false);
    // The badge's font is loaded with the button, not in the frame after the first edit,
    // which would otherwise wait for it.
    (void)QFontMetricsF(badgeFont_).horizontalAdvance(QStringLiteral("0123456789"));
    QPalette pal = palette();
    pal.setColor(QPalette::Button, fill());
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);
}

QColor ApplyChangesButton::fill() {
    // White text on the accent itself reads at 3.7:1; a deeper shade of it carries it at 4.5.
    return ui::readable(paint::accent(), Qt::white);
}

void ApplyChangesButton::setBadgeCount(int count) {
    if (count_ == count) return;
    count_ = count;
    updateGeometry();
    update();
}

bool ApplyChangesButton::focusNextPrevChild(bool next) {
    // Disabled under the focus (busy, or applied), it keeps it; the editor gives it on.
    return !isEnabled() || QPushButton::focusNextPrevChild(next);
}

QSize ApplyChangesButton::sizeHint() const {
    QSize s = QPushButton::sizeHint();
    if (count_ > 0) {
        const QFontMetrics fm(badgeFont_);
        s.rwidth() += 6 + fm.horizontalAdvance(QString::number(count_)) + 10;
    }
    return s;
}

void ApplyChangesButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Disabled, the button drops its accent for a neutral grey with dimmed dark text, which
    // stays readable; white on a faded accent does not.
    QColor fill = isEnabled() ? this->fill() : paint::quaternary();
    if (isEnabled() && isDown()) fill = fill.darker(115);
    p.fillPath(paint::roundedRect(r, 6), fill);
    if (hasFocus()) paint::paintFocusRing(p, r, 6);
    const QFont textFont = font();
    const QFontMetricsF tm(textFont), bm(badgeFont_);
    const QString number = QString::number(count_);
    const double badgeWidth = count_ > 0 ? bm.horizontalAdvance(number) + 10 : 0;
    const double total = tm.horizontalAdvance(text()) + (count_ > 0 ? 6 + badgeWidth : 0);
    double x = r.center().x() - total / 2;
    p.setFont(textFont);
    p.setPen(isEnabled() ? QColor(Qt::white) : paint::secondary());
    p.drawText(QRectF(x, r.top(), tm.horizontalAdvance(text()) + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
    if (count_ > 0) {
        x += tm.horizontalAdvance(text()) + 6;
        const QRectF badge(x, r.center().y() - (bm.height() + 2) / 2, badgeWidth, bm.height() + 2);
        // A darker capsule: the count in white stands out from it more than from the button.
        p.fillPath(paint::roundedRect(badge, badge.height() / 2), QColor(0, 0, 0, 56));
        p.setFont(badgeFont_);
        p.drawText(badge, Qt::AlignCenter, number);
    }
}

// ---- canvas area

namespace {

class CanvasArea : public QWidget {
public:
    explicit CanvasArea(EditorView* view) : QWidget(view), view_(view) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const QRectF outline = view_->screenOutline();
        const QRectF local =
            outline.isEmpty() ? QRectF() : QRectF(mapFrom(view_, outline.topLeft().toPoint()), outline.size());
        // Tiles are see-through, so every change on one repaints what lies under it: inside the
        // outline's straight edges and away from its corners that is the screen's flat colour.
        const QColor base = palette().color(QPalette::Base);
        if (base.alpha() == 255 && (event->region() - screenInterior(local, devicePixelRatioF())).isEmpty()) {
            for (const QRect& r : event->region()) p.fillRect(r, base);
            return;
        }
        paint::paintNeutralBackground(p, QRectF(rect()));
        if (local.isEmpty()) return;
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(paint::roundedRect(local, DeviceScreenBoundary::cornerRadius), palette().color(QPalette::Base));
        DeviceScreenBoundary{true}.paintOutline(p, local, devicePixelRatioF());
    }

private:
    // The whole pixels of the screen's rectangle that neither the rounded corners nor the
    // outline's stroke reach.
    static QRegion screenInterior(const QRectF& screen, double displayScale) {
        if (screen.isEmpty()) return {};
        const double corner = DeviceScreenBoundary::cornerRadius + 1;
        const double edge = DeviceScreenBoundary::lineWidth(displayScale) + 1;
        const auto inner = [](const QRectF& r) {
            const int left = int(std::ceil(r.left())), top = int(std::ceil(r.top()));
            return QRect(left, top, std::max(0, int(std::floor(r.right())) - left),
                         std::max(0, int(std::floor(r.bottom())) - top));
        };
        return QRegion(inner(screen.adjusted(corner, edge, -corner, -edge))) +
               QRegion(inner(screen.adjusted(edge, corner, -edge, -corner)));
    }

    EditorView* view_;
};

// The canvas's column. The page's row and the dock strip share the height the other entries
// leave; how the two shrink in it is settled from that height before the entries are placed,
// so that placing them does not change it again.
class CanvasColumn : public QVBoxLayout {
public:
    CanvasColumn(QLayout* pageRow, QWidget* dock, std::function<void(int)> share)
        : pageRow_(pageRow), dock_(dock), share_(std::move(share)) {}

    void setGeometry(const QRect& rect) override {
        share_(sharedHeight(rect));
        QVBoxLayout::setGeometry(rect);
    }

private:
    int sharedHeight(const QRect& rect) const {
        const QMargins margins = contentsMargins();
        int shared = rect.height() - margins.top() - margins.bottom();
        int shown = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem* item = itemAt(i);
            if (item->isEmpty()) continue;
            ++shown;
            if (item->layout() != pageRow_ && item->widget() != dock_) shared -= item->sizeHint().height();
        }
        return shared - std::max(spacing(), 0) * std::max(shown - 1, 0);
    }

    QLayout* pageRow_;
    QWidget* dock_;
    std::function<void(int)> share_;
};

class BusyBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(paint::roundedRect(QRectF(rect()), 12), paint::regularMaterial());
    }
};

}  // namespace

// ---- view

QString EditorView::subtitle(const EditorModel& editor) {
    qint64 columns = editor.session().metrics().columns, rows = editor.session().metrics().rows;
    if (const auto g = editor.canvas().geometry()) {
        columns = g->columns;
        rows = g->rows;
    }
    QString text = QString::number(columns) + QChar(0x00D7) + QString::number(rows) + " grid";
    if (editor.session().edited()) text += QStringLiteral(" \u00B7 edited, not applied");
    return text;
}

QString EditorView::writeFailureMessage(const tessellon::WriteFailure& failure) {
    // Unanswered and unread, nothing is known yet; the read after the reconnect tells.
    const QString outcome =
        failure.phase() == tessellon::WriteFailure::Phase::sending &&
                failure.delivery() == tessellon::WriteFailure::Delivery::unknown
            ? QStringLiteral("The device did not confirm the write, so it is not known yet whether it took the change. "
                             "Quorvane reads the device again once it is connected: the changes Apply Changes still "
                             "counts then are the ones not on the device.")
            : QString::fromStdString(failure.outcomeSummary());
    return outcome + "\n\nError: " + shownText(failure.causeDescription()) +
           "\n\nPre-write snapshot: " + QString::fromStdString(failure.snapshot().url.string()) +
           QStringLiteral("\n\nRevert re-reads the device and drops your edits; the snapshot can be staged and applied "
                          "from Snapshots. The ultimate rollback is on the device: Settings \u2192 General "
                          "\u2192 Transfer or Reset iPhone \u2192 Reset \u2192 Reset Home Screen Layout.");
}

EditorView::EditorView(EditorModel* editor, AppModel* model, RevealFile reveal, EditorSheetFactories sheets,
                       QWidget* parent)
    : QWidget(parent), editor_(editor), model_(model), reveal_(std::move(reveal)), sheetFactories_(std::move(sheets)) {
    setObjectName("editor");
    ui::returnPressesFocusedButton();
    toolbar_ = new EditorToolbar(this);
    buildCanvas(editor);
    ui::column(this, {toolbar_, {canvasArea_, 1}}, {.spacing = 0, .margin = 0});
    overlay_ = new SearchResultsOverlay(editor, canvasArea_);
    overlay_->hide();
    buildBusyBox();
    buildFindAction();
    buildToolbar();

    followTiles(editor);
    auto toolbarChange = [this] { refreshToolbar(); };
    connect(&editor->session(), &EditorSession::layoutChanged, this, toolbarChange);
    connect(&editor->session(), &EditorSession::baselineChanged, this, toolbarChange);
    connect(&editor->session(), &EditorSession::changeCountChanged, this, [this] {
        if (const auto count = editor_ ? editor_->session().knownChangeCount() : std::nullopt)
            apply_->setBadgeCount(*count);
        sayStaged();
    });
    connect(&editor->staging(), &EditorStaging::stageUndone, this, [this](const QString& what) {
        staged_ = what;
        stageUndone_ = true;
        sayStaged();
    });
    connect(&editor->staging(), &EditorStaging::layoutStaged, this, [this](const QString& what) {
        staged_ = what;
        stageUndone_ = false;
        sayStaged();
        // The tile that had the focus may be gone from the staged layout, or stand on a page
        // not shown; once the tiles have taken what focus they keep, an empty focus goes to
        // what comes next, Apply Changes.
        QTimer::singleShot(0, this, [this] { focusAfterStage(); });
    });
    // What a stage said is about the layout it put in place: it leaves the tree with that
    // layout, or when the next task begins.
    auto stagingOver = [this] {
        staged_.clear();
        ui::endAnnouncements(this);
    };
    connect(&editor->session(), &EditorSession::layoutChanged, this, stagingOver);
    connect(&editor->writeFlow(), &WriteFlow::busyChanged, this, [this, stagingOver] {
        if (editor_ && editor_->writeFlow().busy()) stagingOver();
    });
    connect(&editor->session(), &EditorSession::metricsChanged, this, toolbarChange);
    connect(&editor->writeFlow(), &WriteFlow::busyChanged, this, toolbarChange);
    connect(&editor->canvas(), &EditorCanvas::geometryChanged, this, toolbarChange);
    connect(&editor->session(), &EditorSession::currentPageChanged, this, toolbarChange);
    connect(&editor->canvas(), &EditorCanvas::geometryChanged, this, &EditorView::refreshCanvasMode);
    connect(&editor->writeFlow(), &WriteFlow::busyChanged, this, &EditorView::refreshBusy);
    connect(&editor->writeFlow(), &WriteFlow::busyMessageChanged, this, &EditorView::refreshBusy);
    connect(&editor->search(), &EditorSearch::stateChanged, this, &EditorView::refreshOverlay);
    connect(&editor->search(), &EditorSearch::resultChanged, this, &EditorView::placeOverlays);
    connect(&editor->writeFlow(), &WriteFlow::planChanged, this, &EditorView::updateSheets);
    connect(&editor->writeFlow(), &WriteFlow::reportChanged, this, &EditorView::endPhases);
    connect(&editor->writeFlow(), &WriteFlow::reportChanged, this, &EditorView::updateSheets);
    connect(&editor->staging(), &EditorStaging::showSnapshotsChanged, this, &EditorView::updateSheets);
    connect(&editor->session(), &EditorSession::openFolderChanged, this, &EditorView::updateSheets);
    connect(&editor->session(), &EditorSession::editErrorChanged, this, &EditorView::updateAlerts);
    connect(&editor->writeFlow(), &WriteFlow::failureChanged, this, &EditorView::endPhases);
    connect(&editor->writeFlow(), &WriteFlow::failureChanged, this, &EditorView::updateAlerts);
    connect(&editor->writeFlow(), &WriteFlow::deviceChangeChanged, this, &EditorView::updateAlerts);
    if (const DraftKeeper* drafts = editor->drafts()) {
        connect(drafts, &DraftKeeper::offerChanged, this, &EditorView::updateAlerts);
        connect(drafts, &DraftKeeper::keepFailureChanged, this, &EditorView::updateAlerts);
    }
    connect(grid_, &PageGridView::gridBoundsChanged, canvasArea_, qOverload<>(&QWidget::update));
    connect(grid_, &PageGridView::gridBoundsChanged, this, &EditorView::limitTabLines);
    grid_->installEventFilter(this);
    dock_->installEventFilter(this);

    refreshToolbar();
    refreshCanvasMode();
    refreshBusy();
    refreshOverlay();
    updateSheets();
    updateAlerts();
}

void EditorView::followTiles(EditorModel* editor) {
    // The tile the person last had, in the canvas or a folder's sheet: where the focus goes
    // back to when the control they came from cannot take it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        auto* tile = qobject_cast<EntryTileView*>(now);
        if (!tile || tile->window() == nullptr || !editor_) return;
        if (tile->window() != window() && tile->window()->parentWidget() != window()) return;
        lastTileEntry_ = tile->entry();
        lastTileLocation_ = tile->location();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { noteEditedTile(now); });
    // An edit (a step on the undo stack) leaves the focus on what it moved, at once or once its
    // menu or sheet closes; a read of the device is no edit.
    if (QUndoStack* undo = editor->session().undoStack()) {
        connect(undo, &QUndoStack::indexChanged, this, [this] {
            // A write clears the stack as it takes its result in: no edit.
            if (!editor_ || editor_->writeFlow().busy()) return;
            // The tile a key moved has the focus already; a menu's command or a sheet hands it
            // on later.
            editedEntry_.reset();
            awaitingEditedTile_ = true;
            noteEditedTile(QApplication::focusWidget());
            awaitingEditedTile_ = true;
            QTimer::singleShot(0, this, [this] { noteEditedTile(QApplication::focusWidget()); });
        });
    }
}

EditorView::~EditorView() {
    // Children going make the focus move; what follows it must not reach a view half gone.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    if (sheet_) {
        // The window goes: its sheet goes with it, without writing back into the session.
        sheet_->disconnect(this);
        delete sheet_;
    }
}

// The page between its arrows, over the page tabs and the dock.
void EditorView::buildCanvas(EditorModel* editor) {
    auto* undo = editor->session().undoStack();
    canvasArea_ = new CanvasArea(this);
    previous_ = new PageArrowButton("chevron.left", "Previous page", canvasArea_);
    next_ = new PageArrowButton("chevron.right", "Next page", canvasArea_);
    grid_ = new PageGridView(editor, undo, 76, 76, 54, canvasArea_);
    auto* row = ui::row({{previous_, 0, Qt::AlignVCenter}, {grid_, 1}, {next_, 0, Qt::AlignVCenter}}, {.spacing = 4});
    tabs_ = new PageTabsView(editor, undo, canvasArea_);
    // Until the page is laid out, the line is only known to be no wider than the screen: enough
    // to build no tab for a row that cannot fit. The outline's width replaces it.
    if (QScreen* shown = screen()) tabs_->setLineWidthLimit(shown->availableGeometry().width());
    dock_ = new DockView(editor, std::nullopt, 1.0, undo, canvasArea_);
    // The stretches take the height a plain page leaves.
    auto* column = new CanvasColumn(row, dock_, [this](int shared) { shareCanvasHeight(shared); });
    column->setSpacing(12);
    column->setContentsMargins(16, 16, 16, 16);
    ui::add(column,
            {ui::stretch(0), {row, 1}, {tabs_, 0, Qt::AlignHCenter}, {dock_, 0, Qt::AlignHCenter}, ui::stretch(0)});
    canvasArea_->setLayout(column);
    connect(previous_, &QToolButton::clicked, this, [this] { turnPage(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { turnPage(1); });
}

QString EditorView::pageText(int page, int pages) { return PageTabButton::pageShownText(page, pages); }

void EditorView::turnPage(int by) {
    if (!editor_) return;
    const int pages = int(editor_->session().layout().pages.size());
    const int page = editor_->session().currentPage() + by;
    if (page < 0 || page >= pages) return;
    editor_->setCurrentPage(page);
    // The arrow keeps the focus, so nothing else would say the page now shown. Said again
    // even when the last page said was the same, as the page between may have been chosen
    // by its tab.
    ui::endAnnouncements(canvasArea_);
    ui::announce(canvasArea_, pageText(page, pages));
}

void EditorView::refreshArrows() {
    const int page = editor_->session().currentPage();
    const bool previousOff = page == 0;
    const bool nextOff = page >= int(editor_->session().layout().pages.size()) - 1;
    // An arrow that turns off under the focus hands it to the other arrow, or to the page
    // shown, before Qt would pass it on to the next stop in Tab order.
    QWidget* focus = window()->focusWidget();
    const bool handOn = (focus == previous_ && previousOff) || (focus == next_ && nextOff);
    PageArrowButton* other = focus == previous_ ? next_ : previous_;
    other->setArrowDisabled(other == previous_ ? previousOff : nextOff);
    if (handOn) {
        if (other->isEnabled()) other->setFocus(Qt::OtherFocusReason);
        else if (const auto tiles = grid_->tiles(); !tiles.empty() && tiles.front()->isVisible())
            tiles.front()->setFocus(Qt::OtherFocusReason);
    }
    previous_->setArrowDisabled(previousOff);
    next_->setArrowDisabled(nextOff);
}

void EditorView::shareCanvasHeight(int shared) {
    if (!editor_ || !grid_ || !dock_) return;
    // A plain page and the dock strip under it shrink by one zoom: their icons stay one size.
    double zoom = 1;
    if (!editor_->canvas().geometry() && !dock_->isHidden()) {
        const PageCanvas& page = grid_->canvasLayout();
        zoom = sharedPlainZoom(shared, page.fullPageHeight, page.paddingY, dock_->naturalSize().height());
    }
    dock_->setZoom(zoom);
    grid_->setZoomLimit(zoom);
}

void EditorView::buildBusyBox() {
    busyBox_ = new BusyBox(this);
    auto* progress = new QProgressBar(busyBox_);
    progress->setRange(0, 0);
    // Busy all the same; left at -1, Orca divides by the empty range and says nothing of it.
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setObjectName("busy-progress");
    // Reachable by the focus, not by Tab: it holds the focus while a write runs.
    progress->setFocusPolicy(Qt::ClickFocus);
    busyProgress_ = progress;
    busyLabel_ = new QLabel(busyBox_);
    busyLabel_->setTextFormat(Qt::PlainText);
    busyLabel_->setAlignment(Qt::AlignCenter);
    ui::column(busyBox_, {{progress, 0, Qt::AlignHCenter}, busyLabel_}, {.spacing = 12, .margin = 24});
}

// The hidden Find command: only its shortcut is visible.
void EditorView::buildFindAction() {
    find_ = new QAction("Find", this);
    find_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    find_->setShortcutContext(Qt::WindowShortcut);
    addAction(find_);
    connect(find_, &QAction::triggered, this, [this] {
        if (editor_) editor_->focusSearch();
    });
}

void EditorView::buildToolbar() {
    // Collapse levels: the lesser buttons' labels give way first, then Revert's, Preview's
    // and Retry's; Apply Changes keeps its label.
    badge_ = new ConnectionBadge(editor_, model_, toolbar_);
    // Reconnected, the person goes on where they were: on their tile.
    badge_->onFocusLeaving = [this] { focusLastTile(); };
    toolbar_->addWidget(badge_);
    disconnect_ = new QAction(paint::symbolIcon("eject"), "Disconnect", this);
    toolbar_->addAction(disconnect_, 1);
    connect(disconnect_, &QAction::triggered, this, &EditorView::disconnectAfterAsking);
    subtitle_ = new ElidingLabel(toolbar_);
    subtitle_->setObjectName("subtitle");
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setContentsMargins(8, 0, 8, 0);
    toolbar_->addWidget(subtitle_);

    searchBar_ = new SearchBar(editor_, toolbar_);
    toolbar_->addWidget(new CentredSearchSlot(searchBar_, toolbar_));

    rotate_ = new QAction(paint::symbolIcon("rotate.right"), QString(), this);
    rotate_->setObjectName("rotate-preview");
    rotate_->setToolTip("Rotate preview");
    auto* rotateButton = toolbar_->addAction(rotate_, 0);
    rotateButton->setObjectName("rotate-preview");
    ui::setAccessibleName(rotateButton, "Rotate preview");
    rotateButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(rotate_, &QAction::triggered, this, [this] {
        if (!editor_) return;
        editor_->rotateCanvas();
    });
    snapshots_ = new QAction(paint::symbolIcon("clock.arrow.circlepath"), "Snapshots", this);
    snapshots_->setToolTip("Pre-write snapshots for this device; stage one to roll back");
    toolbar_->addAction(snapshots_, 1);
    connect(snapshots_, &QAction::triggered, this, [this] {
        if (!editor_) return;
        editor_->showSnapshots();
    });
    history_ = new QAction(paint::symbolIcon("clock.badge.checkmark"), "History", this);
    history_->setToolTip("What changed on this device, when, and who did it: the app or an agent");
    toolbar_->addAction(history_, 1);
    connect(history_, &QAction::triggered, this, [this] {
        if (model_) model_->setShowWriteHistory(true);
    });
    revert_ = new QAction(paint::symbolIcon("arrow.uturn.backward.circle"), "Revert", this);
    revert_->setToolTip("Discard edits and re-read the device");
    toolbar_->addAction(revert_, 2);
    connect(revert_, &QAction::triggered, this, &EditorView::revertAfterAsking);
    preview_ = new QAction(paint::symbolIcon("doc.text.magnifyingglass"), "Preview", this);
    preview_->setToolTip("Inspect the exact diff without committing: same sheet, cancel writes nothing");
    toolbar_->addAction(preview_, 2);
    connect(preview_, &QAction::triggered, this, [this] {
        if (editor_) editor_->makePlan(WriteFlow::PlanPurpose::preview);
    });
    retry_ = new RetryIconsButton(editor_, toolbar_);
    toolbar_->addCollapsible(
        retry_, 2, [retry = retry_] { return retry->compactSaving(); },
        [retry = retry_](bool compact) { retry->setCompact(compact); });
    apply_ = new ApplyChangesButton(toolbar_);
    toolbar_->addWidget(apply_);
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (editor_) editor_->makePlan();
    });
}

void EditorView::disconnectAfterAsking() {
    if (!model_) return;
    if (!editor_ || !editor_->session().edited()) {
        model_->disconnect();
        return;
    }
    if (discardPrompt_) return;
    QPointer<AppModel> model(model_);
    QPointer<EditorModel> session(editor_);
    noteFocusBeforeSheet();
    QPointer<EditorView> self(this);
    discardPrompt_ =
        askToDiscard(window(), *editor_, DiscardDeed::disconnect, [model, session, self](DiscardAnswer answer) {
            // Only the session asked about may go: a reconnect may have replaced it meanwhile.
            if (answer == DiscardAnswer::discard && model && session && model->editor() == session) model->disconnect();
            // Still here (kept, or not disconnected): the focus goes back to where it was.
            if (self) QTimer::singleShot(0, self, [self] { self->giveFocusBack(); });
        });
}

// Revert drops the edits as Disconnect does, so it asks the same question.
void EditorView::revertAfterAsking() {
    if (!editor_) return;
    if (!editor_->session().edited()) {
        editor_->revert();
        return;
    }
    if (discardPrompt_) return;
    QPointer<EditorModel> session(editor_);
    noteFocusBeforeSheet();
    QPointer<EditorView> self(this);
    discardPrompt_ = askToDiscard(window(), *editor_, DiscardDeed::revert, [session, self](DiscardAnswer answer) {
        if (answer == DiscardAnswer::discard && session) session->revert();
        // Once the prompt has gone: back to Revert, or to the tile when Revert is off now.
        if (self) QTimer::singleShot(0, self, [self] { self->giveFocusBack(); });
    });
}

void EditorView::refreshToolbar() {
    if (!editor_) return;
    const bool busy = editor_->writeFlow().busy();
    const bool edited = editor_->session().edited();
    const QString& name = editor_->deviceName();
    disconnect_->setEnabled(!busy);
    const QString disconnectTip = busy ? "Wait for " + name + " to finish before disconnecting"
                                       : "Disconnect from " + name + " and return to the device list";
    // Laying the tooltip out is most of a refresh, and icon events refresh the toolbar.
    if (disconnect_->property("plainToolTip").toString() != disconnectTip) {
        disconnect_->setToolTip(ui::toolTipMarkup(disconnectTip));
        disconnect_->setProperty("plainToolTip", disconnectTip);
        // Its button would read the wrapped tooltip's markup to a screen reader.
        if (QWidget* button = toolbar_->buttonFor(disconnect_)) ui::setAccessibleDescription(button, disconnectTip);
    }
    rotate_->setVisible(editor_->canvas().portraitGeometry().has_value());
    rotate_->setEnabled(!busy);
    revert_->setEnabled(edited && !busy);
    preview_->setEnabled(edited && !busy);
    apply_->setEnabled(edited && !busy);
    paint::setPlainToolTip(apply_, edited ? "Review the exact diff, then apply to the device" : "No unapplied changes");
    // Until the new count is known the badge keeps the last one.
    if (const auto count = editor_->session().knownChangeCount()) apply_->setBadgeCount(*count);
    // A control disabled under the focus keeps it while busy (no stop on the next control);
    // once idle and still disabled, the tile the person last had takes it: in the search
    // field Ctrl+Z would edit text.
    if (QWidget* focus = window()->focusWidget(); !busy && focus && !focus->isEnabled() && !sheetOrAlertUp() &&
                                                  !EntryTileView::placingFocus() &&
                                                  (focus == apply_ || toolbar_->isAncestorOf(focus)))
        focusLastTile();
    ui::setText(subtitle_, subtitle(*editor_));
    refreshArrows();
    // A view already replaced (after Disconnect) must not name its device again.
    if (isVisible()) ui::setWindowTitle(window(), name);
}

void EditorView::refreshCanvasMode() {
    if (!editor_) return;
    dock_->setVisible(!editor_->canvas().geometry().has_value());
    canvasArea_->update();
}

QString EditorView::busyName(const QString& phase, const QString& deviceName) {
    return phase == busyPhase(EditorModel::applyingMessage)
               ? QStringLiteral("Applying changes to ") + isolated(deviceName)
               : phase;
}

QString EditorView::busyPhase(const QString& message) {
    // The seconds counting up are no new phase.
    static const QRegularExpression seconds(QStringLiteral("\u2026 \\d+ s"));
    QString phase = message;
    return phase.replace(seconds, QStringLiteral("\u2026"));
}

void EditorView::refreshBusy() {
    if (!editor_) return;
    const QString& message = editor_->writeFlow().busyMessage();
    const bool busy = editor_->writeFlow().busy();
    const QString phase = busyPhase(message);
    ui::setText(busyLabel_, message);
    if (!busy) {
        busyNamed_ = false;
    } else if (!busyNamed_ && !phase.isEmpty()) {
        busyNamed_ = true;
        ui::setAccessibleName(busyProgress_, ui::spokenWords(busyName(phase, editor_->deviceName())));
    }
    // Before the box hides: a hidden focus would move on to the next control.
    if (!busy && window()->focusWidget() == busyProgress_) focusEditedTile();
    busyBox_->setVisible(busy);
    placeOverlays();
    if (!busy) {
        announcedPhase_.clear();
        phasesEnded_ = false;
        ui::endAnnouncements(busyLabel_);
        return;
    }
    // Named first: the focus arrives with the phase. A write takes it from Apply Changes, off
    // under it once the review has closed.
    if (!phase.isEmpty()) focusBusy(editor_->writeFlow().writeInFlight());
    // A phase is said once it has held, without its count of seconds: a screen reader that
    // reads the alert late still reads the phase it was told of.
    if (!phasesEnded_ && phase != announcedPhase_) {
        announcedPhase_ = phase;
        ui::announce(busyLabel_, phase);
    }
}

void EditorView::sayStaged() {
    if (!editor_ || staged_.isEmpty()) return;
    // Told with the count the Apply badge shows, once that is known.
    const std::optional<int> known = editor_->session().knownChangeCount();
    if (!known) return;
    // Differing layouts may summarise to no listed change; they are still changes.
    const int count = editor_->session().edited() ? std::max(1, *known) : 0;
    const QString changes = count == 0   ? QStringLiteral("no changes")
                            : count == 1 ? QStringLiteral("1 change")
                                         : QStringLiteral("%1 changes").arg(count);
    const QString what = std::exchange(staged_, QString());
    if (!stageUndone_) {
        ui::announce(this, what + QStringLiteral(" staged: ") + changes);
        return;
    }
    // What came back is the person's own edits, or the device's layout when there were none.
    ui::announce(this,
                 what + (count == 0 ? QStringLiteral(" undone: ") : QStringLiteral(" undone, your edits are back: ")) +
                     changes);
}

void EditorView::endPhases() {
    if (!editor_) return;
    const WriteFlow& flow = editor_->writeFlow();
    if (!flow.report() && !flow.writeFailure() && !flow.writeRefusal()) return;
    // The verdict says how the write ended; the reload after it is no phase of the write.
    phasesEnded_ = flow.busy();
    ui::endAnnouncements(busyLabel_);
}

void EditorView::refreshOverlay() {
    if (!editor_) return;
    overlay_->setShown(editor_->search().dropdownVisible());
    placeOverlays();
}

void EditorView::placeOverlays() {
    overlay_->resize(340, overlay_->sizeHint().height());
    overlay_->move((canvasArea_->width() - overlay_->width()) / 2, 2);
    overlay_->raise();
    busyBox_->adjustSize();
    busyBox_->move((width() - busyBox_->width()) / 2, (height() - busyBox_->height()) / 2);
    busyBox_->raise();
}

QRectF EditorView::screenOutline() const {
    if (!editor_ || editor_->canvas().geometry() || !grid_ || !dock_ ||
        !dock_->isVisibleTo(const_cast<EditorView*>(this)))
        return {};
    const QRectF gridRect = grid_->gridBounds().translated(grid_->mapTo(const_cast<EditorView*>(this), QPoint(0, 0)));
    const QRectF dockRect(dock_->mapTo(const_cast<EditorView*>(this), QPoint(0, 0)), QSizeF(dock_->size()));
    return gridRect.united(dockRect).adjusted(-8, -8, 8, 8);
}

void EditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (editor_) ui::setWindowTitle(window(), editor_->deviceName());
    if (!std::exchange(focusPlaced_, true)) {
        // Arrow keys work at once: the editor opens on its first tile. Queued, after the view
        // it replaces has given up the focus.
        QTimer::singleShot(0, this, [this] {
            if (!grid_) return;
            auto tiles = grid_->tiles();
            if (tiles.empty()) tiles = dock_->tiles();
            if (!tiles.empty() && tiles.front()->isVisible()) tiles.front()->setFocus(Qt::OtherFocusReason);
        });
    }
    placeOverlays();
    // Sheets and alerts wait for a window to be attached to.
    updateSheets();
    updateAlerts();
}

void EditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == grid_ || watched == dock_) && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        canvasArea_->update();
        limitTabLines();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- keyboard

namespace {

// The Tab stops at and under `w`, children in their creation order (which is the toolbar's
// and the canvas's reading order).
void collectTabStops(QWidget* w, std::vector<QWidget*>& out) {
    if (!w->isVisible() || !w->isEnabled()) return;
    if (w->focusPolicy() & Qt::TabFocus) {
        out.push_back(w);
        return;
    }
    for (auto* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) collectTabStops(child, out);
}

}  // namespace

std::vector<QWidget*> EditorView::tabStops() const {
    std::vector<QWidget*> out;
    collectTabStops(toolbar_, out);
    collectTabStops(previous_, out);
    collectTabStops(grid_, out);
    collectTabStops(next_, out);
    collectTabStops(tabs_, out);
    collectTabStops(dock_, out);
    return out;
}

bool EditorView::focusNextPrevChild(bool next) {
    const auto stops = tabStops();
    if (stops.empty()) return QWidget::focusNextPrevChild(next);
    QWidget* current = focusWidget();
    // A tile reached by the arrows stands for its container's Tab stop.
    auto at = std::find(stops.begin(), stops.end(), current);
    if (at == stops.end() && current) {
        at = std::find_if(stops.begin(), stops.end(), [&](QWidget* stop) {
            return stop->parentWidget() == current->parentWidget() && qobject_cast<EntryTileView*>(current);
        });
    }
    std::size_t index;
    if (at == stops.end()) index = next ? 0 : stops.size() - 1;
    else index = (std::size_t(at - stops.begin()) + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void EditorView::limitTabLines() {
    if (!editor_ || !tabs_) return;
    const QRectF outline = screenOutline();
    // Inside the outline with its 8-point margin; with no outline, no wider than the page.
    tabs_->setLineWidthLimit(outline.isEmpty() ? grid_->width() : int(outline.width()) - 16);
}

// ---- sheets

bool EditorView::wants(SheetKind kind) const {
    if (!editor_) return false;
    const auto& f = sheetFactories_;
    switch (kind) {
    case SheetKind::plan: return editor_->writeFlow().plan().has_value() && bool(f.plan);
    case SheetKind::report: return editor_->writeFlow().report().has_value() && bool(f.report);
    case SheetKind::snapshots: return editor_->staging().showSnapshots() && bool(f.snapshots);
    case SheetKind::folder: return editor_->session().openFolder().has_value();
    }
    return false;
}

void EditorView::updateSheets() {
    if (!editor_) return;
    if (sheet_) {
        // The driving value went away (or changed): close the sheet; `finished` brings us back.
        const bool stale = !wants(sheetKind_) ||
                           (sheetKind_ == SheetKind::folder &&
                            static_cast<FolderSheet*>(sheet_.data())->location() != *editor_->session().openFolder());
        // A drop inside the sheet's own drag closes it only once the drag has returned.
        if (stale && dragloop::running()) dragloop::afterDrag(this, [this] { updateSheets(); });
        else if (stale) sheet_->done(QDialog::Rejected);
        return;
    }
    if (!isVisible()) return;
    for (auto kind : {SheetKind::plan, SheetKind::report, SheetKind::snapshots, SheetKind::folder}) {
        if (!wants(kind)) continue;
        const auto& f = sheetFactories_;
        QDialog* sheet = nullptr;
        switch (kind) {
        case SheetKind::plan: sheet = f.plan(*editor_, window()); break;
        case SheetKind::report: sheet = f.report(*editor_, window()); break;
        case SheetKind::snapshots: sheet = f.snapshots(*editor_, window()); break;
        case SheetKind::folder:
            sheet =
                new FolderSheet(editor_, *editor_->session().openFolder(), editor_->session().undoStack(), window());
            break;
        }
        if (!sheet) continue;
        sheet->setWindowModality(Qt::WindowModal);
        ui::keepOnScreen(sheet);
        noteFocusBeforeSheet();
        sheet_ = sheet;
        sheetKind_ = kind;
        // Once: a sheet whose own close first clears its flag is closed by that too, and
        // finishes twice; the second would take the focus given back to a tile.
        connect(
            sheet, &QDialog::finished, this, [this, kind, sheet] { sheetFinished(kind, sheet); },
            Qt::SingleShotConnection);
        sheet->open();
        return;
    }
}

void EditorView::sheetFinished(SheetKind kind, QDialog* sheet) {
    if (sheet_ == sheet) sheet_ = nullptr;
    dragloop::retire(sheet);
    if (editor_) {
        switch (kind) {
        case SheetKind::plan: editor_->closePlan(); break;
        case SheetKind::report: editor_->closeReport(); break;
        case SheetKind::snapshots: editor_->closeSnapshots(); break;
        case SheetKind::folder:
            // A sheet replaced by another folder's leaves the new value alone.
            if (editor_->session().openFolder() &&
                *editor_->session().openFolder() == static_cast<FolderSheet*>(sheet)->location())
                editor_->closeFolder();
            break;
        }
    }
    updateSheets();
    giveFocusBack();
}

bool EditorView::sheetOrAlertUp() const {
    for (QWidget* w : std::initializer_list<QWidget*>{sheet_, editAlert_, failureAlert_, refusalAlert_, discardPrompt_,
                                                      deviceChangeAlert_, draftFailureAlert_})
        if (w && w->isVisible()) return true;
    return false;
}

void EditorView::noteFocusBeforeSheet() {
    if (sheetOrAlertUp()) return;
    cameFrom_ = window()->focusWidget();
}

void EditorView::giveFocusBack() {
    // Set while the sheet's window is still active, so the main window's own focus is right
    // before it is activated again: one focus stop, on the target.
    if (!editor_ || !isVisible() || sheetOrAlertUp()) return;
    // A write in flight ends in its report: the focus waits for that one to close, on the write.
    if (editor_->writeFlow().busy()) {
        focusBusy(editor_->writeFlow().writeInFlight());
        return;
    }
    QWidget* from = std::exchange(cameFrom_, nullptr);
    if (from == busyProgress_) {
        focusEditedTile();
        return;
    }
    if (from && from->isVisible() && from->isEnabled() && (from->focusPolicy() & Qt::TabFocus) &&
        from->window() == window()) {
        from->setFocus(Qt::OtherFocusReason);
        return;
    }
    focusLastTile();
}

// Escape stops nothing while the device is worked on: said, where it would be lost in silence.
void EditorView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier || !editor_ ||
        !editor_->writeFlow().busy()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QString said = editor_->writeFlow().writeInFlight()
                             ? QStringLiteral("The write cannot be stopped once it has begun: stopped halfway, it "
                                              "would leave the layout on the device unverified. Its result follows.")
                             : QStringLiteral("Escape stops nothing here; Quorvane is working with the device and "
                                              "goes on by itself.");
    // Pressed again, it is said again.
    ui::endAnnouncements(busyProgress_);
    ui::announce(busyProgress_, said);
    event->accept();
}

void EditorView::focusBusy(bool overOff) {
    // While it runs, the work holds the focus nobody has: a screen reader stays in the window,
    // on something named for the work. A control that has it and is on keeps it.
    if (!busyBox_->isVisible() || sheetOrAlertUp()) return;
    if (QWidget* focus = window()->focusWidget(); focus && (!overOff || focus->isEnabled())) return;
    busyProgress_->setFocus(Qt::OtherFocusReason);
}

void EditorView::focusAfterStage() {
    QWidget* focus = window()->focusWidget();
    if (!editor_ || sheetOrAlertUp() || (focus && focus->isVisible())) return;
    if (apply_->isEnabled()) apply_->setFocus(Qt::OtherFocusReason);
    else focusLastTile();
}

void EditorView::noteEditedTile(QWidget* focus) {
    if (!awaitingEditedTile_ || !focus || !editor_) return;
    if (auto* tile = qobject_cast<EntryTileView*>(focus);
        tile && (tile->window() == window() || tile->window()->parentWidget() == window())) {
        editedEntry_ = tile->entry();
        awaitingEditedTile_ = false;
    } else if (focus->window()->windowType() != Qt::Popup) {
        // Gone elsewhere first (Tab), or the edit came from a sheet (a stage): no later tile is it.
        awaitingEditedTile_ = false;
    }
}

void EditorView::focusEditedTile() {
    if (!editor_) return;
    if (std::optional<tessellon::EntryLocation> at = editedEntry_ ? editor_->locate(*editedEntry_) : std::nullopt) {
        if (at->isFolder()) at = tessellon::EntryLocation::page(at->page(), at->entry());
        if (EntryTileView::focusTile(editor_, *at)) return;
    }
    focusLastTile();
}

void EditorView::focusLastTile() {
    if (!editor_) return;
    std::optional<tessellon::EntryLocation> at;
    if (lastTileEntry_) at = editor_->locate(*lastTileEntry_);
    if (!at) at = lastTileLocation_;
    if (at && at->isFolder()) at = tessellon::EntryLocation::page(at->page(), at->entry());
    if (at && EntryTileView::focusTile(editor_, *at)) return;
    auto tiles = grid_->tiles();
    if (tiles.empty()) tiles = dock_->tiles();
    if (!tiles.empty() && tiles.front()->isVisible()) tiles.front()->setFocus(Qt::OtherFocusReason);
}

// ---- alerts

QString EditorView::deviceChangeMessage(const WriteFlow::DeviceChange& change) {
    QString text = QStringLiteral("Since Quorvane read it, the device's home screen was changed elsewhere (another "
                                  "program, or on the device). Applying your edits as they are would undo:\n");
    for (const auto& c : change.changes) text += QStringLiteral("\n\u2022 ") + shownText(c.description());
    text += change.rebased
                ? QStringLiteral("\n\nKeep Their Changes puts your edits on top of them and reviews that write. "
                                 "Undo Their Changes reviews the write that puts your layout back in full.")
                : QStringLiteral("\n\nYour edits change the same pages, so the two cannot be combined. Undo Their "
                                 "Changes reviews the write that puts your layout back in full; Revert drops your "
                                 "edits and reads the device.");
    return text;
}

void EditorView::showDeviceChangeAlert(QWidget* host) {
    const auto& change = *editor_->writeFlow().deviceChange();
    auto* box = ui::alert(host, QMessageBox::Warning, QStringLiteral("Device changed"),
                          isolated(editor_->deviceName()) + QStringLiteral(" changed since Quorvane read it"),
                          deviceChangeMessage(change));
    box->setObjectName("device-changed");
    QPushButton* keep = nullptr;
    if (change.rebased) {
        keep = box->addButton(QStringLiteral("Keep Their Changes"), QMessageBox::AcceptRole);
        keep->setObjectName("keep");
    }
    auto* undoThem = box->addButton(QStringLiteral("Undo Their Changes"), QMessageBox::DestructiveRole);
    undoThem->setObjectName("undo-theirs");
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName("cancel");
    box->setDefaultButton(keep ? keep : cancel);
    box->setEscapeButton(cancel);
    deviceChangeAlert_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, keep, undoThem] {
        if (!editor_) return;
        const auto* clicked = box->clickedButton();
        if (keep && clicked == keep) editor_->keepDeviceChanges(editor_->session().undoStack());
        else if (clicked == undoThem) editor_->undoDeviceChanges();
        else editor_->dismissDeviceChange();
        giveFocusBack();
    });
    noteFocusBeforeSheet();
    box->open();
}

void EditorView::updateAlerts() {
    if (!editor_ || !isVisible()) return;
    QWidget* host = sheet_ ? static_cast<QWidget*>(sheet_.data()) : window();
    if (editor_->session().editError() && !editAlert_) {
        auto* box = ui::alert(host, QMessageBox::Warning, "Edit refused", "Edit refused",
                              ui::sentence(*editor_->session().editError()));
        box->setStandardButtons(QMessageBox::Ok);
        editAlert_ = box;
        connect(box, &QMessageBox::finished, this, [this] {
            if (editor_) editor_->dismissEditError();
            giveFocusBack();
        });
        noteFocusBeforeSheet();
        box->open();
    } else if (!editor_->session().editError() && editAlert_) {
        editAlert_->close();
    }
    if (editor_->writeFlow().writeFailure() && !failureAlert_) {
        auto* box = ui::alert(host, QMessageBox::NoIcon, "Write not verified", "Write not verified",
                              writeFailureMessage(*editor_->writeFlow().writeFailure()));
        auto* reveal = box->addButton("Show Snapshot in File Manager", QMessageBox::AcceptRole);
        auto* ok = box->addButton("OK", QMessageBox::RejectRole);
        // Return closes the alert; opening a file manager is asked for by its own button.
        reveal->setAutoDefault(false);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        failureAlert_ = box;
        const auto url = editor_->writeFlow().writeFailure()->snapshot().url;
        connect(reveal, &QPushButton::clicked, this, [this, url] {
            if (reveal_) reveal_(url);
        });
        connect(box, &QMessageBox::finished, this, [this] {
            if (editor_) editor_->dismissWriteFailure();
            giveFocusBack();
        });
        noteFocusBeforeSheet();
        box->open();
    } else if (!editor_->writeFlow().writeFailure() && failureAlert_) {
        failureAlert_->close();
    }
    if (editor_->writeFlow().deviceChange() && !deviceChangeAlert_) {
        showDeviceChangeAlert(host);
    } else if (!editor_->writeFlow().deviceChange() && deviceChangeAlert_) {
        deviceChangeAlert_->close();
    }
    const DraftKeeper* drafts = editor_->drafts();
    const bool offered = drafts && (drafts->offer() || drafts->unreadableOffer());
    if (offered && !draftOffer_) {
        draftOffer_ = drafts->offer() ? offerDraft(host, *editor_) : offerUnreadableDraft(host, *editor_);
    } else if (!offered && draftOffer_) {
        draftOffer_->close();
    }
    if (drafts && drafts->keepFailureUntold() && !draftFailureAlert_) {
        noteFocusBeforeSheet();
        draftFailureAlert_ = tellDraftNotKept(host, *editor_);
        connect(draftFailureAlert_, &QMessageBox::finished, this, &EditorView::giveFocusBack);
    } else if (drafts && !drafts->keepFailureUntold() && draftFailureAlert_) {
        draftFailureAlert_->close();
    }
    if (editor_->writeFlow().writeRefusal() && !refusalAlert_) {
        auto* box = ui::notice(host, "Write not started",
                               *editor_->writeFlow().writeRefusal() +
                                   QStringLiteral("\n\nApply again once the other write has finished."));
        refusalAlert_ = box;
        connect(box, &QMessageBox::finished, this, [this] {
            if (editor_) editor_->dismissWriteRefusal();
            giveFocusBack();
        });
        noteFocusBeforeSheet();
        box->open();
    } else if (!editor_->writeFlow().writeRefusal() && refusalAlert_) {
        refusalAlert_->close();
    }
}

}  // namespace quorvane
