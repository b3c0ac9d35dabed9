#include "app/views/editor/editor_view.h"

#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/connection_badge.h"
#include "app/views/editor/dock_view.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/page_grid_view.h"
#include "app/views/editor/search_views.h"

#include "tessellon/verification/write_plan.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QShowEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace quorvane {

namespace paint = editorpaint;

// ---- Apply Changes

ApplyChangesButton::ApplyChangesButton(QWidget* parent) : QPushButton("Apply Changes", parent) {
    setAutoDefault(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Button, paint::accent());
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);
}

void ApplyChangesButton::setBadgeCount(int count) {
    if (count_ == count) return;
    count_ = count;
    updateGeometry();
    update();
}

QSize ApplyChangesButton::sizeHint() const {
    QSize s = QPushButton::sizeHint();
    if (count_ > 0) {
        const QFontMetrics fm(paint::font(10, QFont::DemiBold));
        s.rwidth() += 6 + fm.horizontalAdvance(QString::number(count_)) + 10;
    }
    return s;
}

void ApplyChangesButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = paint::accent();
    if (!isEnabled()) fill.setAlphaF(0.35f);
    else if (isDown()) fill = fill.darker(115);
    p.fillPath(paint::roundedRect(r, 6), fill);
    const QFont textFont = font();
    const QFont badgeFont = paint::font(10, QFont::DemiBold);
    const QFontMetricsF tm(textFont), bm(badgeFont);
    const QString number = QString::number(count_);
    const double badgeWidth = count_ > 0 ? bm.horizontalAdvance(number) + 10 : 0;
    const double total = tm.horizontalAdvance(text()) + (count_ > 0 ? 6 + badgeWidth : 0);
    double x = r.center().x() - total / 2;
    p.setFont(textFont);
    p.setPen(isEnabled() ? Qt::white : QColor(255, 255, 255, 160));
    p.drawText(QRectF(x, r.top(), tm.horizontalAdvance(text()) + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (count_ > 0) {
        x += tm.horizontalAdvance(text()) + 6;
        const QRectF badge(x, r.center().y() - (bm.height() + 2) / 2, badgeWidth, bm.height() + 2);
        p.fillPath(paint::roundedRect(badge, badge.height() / 2), QColor(255, 255, 255, 64));
        p.setFont(badgeFont);
        p.drawText(badge, Qt::AlignCenter, number);
    }
}

// ---- canvas area

namespace {

class CanvasArea : public QWidget {
public:
    explicit CanvasArea(EditorView* view) : QWidget(view), view_(view) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paint::paintNeutralBackground(p, QRectF(rect()));
        const QRectF outline = view_->screenOutline();
        if (outline.isEmpty()) return;
        const QRectF local(mapFrom(view_, outline.topLeft().toPoint()), outline.size());
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(paint::roundedRect(local, DeviceScreenBoundary::cornerRadius), palette().color(QPalette::Base));
        DeviceScreenBoundary{true}.paintOutline(p, local, devicePixelRatioF());
    }

private:
    EditorView* view_;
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

EditorView::SheetFactories& EditorView::sheetFactories() {
    static SheetFactories factories;
    return factories;
}

QString EditorView::subtitle(const EditorModel& editor) {
    qint64 columns = editor.metrics().columns, rows = editor.metrics().rows;
    if (const auto g = editor.canvasGeometry()) {
        columns = g->columns;
        rows = g->rows;
    }
    QString text = QString::number(columns) + QChar(0x00D7) + QString::number(rows) + " grid";
    if (editor.edited()) text += QStringLiteral(" \u00B7 edited, not applied");
    return text;
}

QString EditorView::writeFailureMessage(const tessellon::WriteFailure& failure) {
    return QString::fromStdString(failure.outcomeSummary()) + "\n\nError: " +
           QString::fromStdString(failure.causeDescription()) + "\n\nPre-write snapshot: " +
           QString::fromStdString(failure.snapshot().url.string()) +
           QStringLiteral("\n\nReload from the device before deciding anything; the snapshot can be staged and applied "
                          "from the Snapshots sheet. The ultimate rollback is on the device: Settings \u2192 General "
                          "\u2192 Transfer or Reset iPhone \u2192 Reset \u2192 Reset Home Screen Layout.");
}

EditorView::EditorView(EditorModel* editor, AppModel* model, RevealFile reveal, QWidget* parent)
    : QWidget(parent), editor_(editor), model_(model), reveal_(std::move(reveal)) {
    setObjectName("editor");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new QToolBar(this);
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    column->addWidget(toolbar_);

    auto* undo = editor->undoStack();
    canvasArea_ = new CanvasArea(this);
    auto* stack = new QVBoxLayout(canvasArea_);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    previous_ = new PageArrowButton("chevron.left", "Previous page", canvasArea_);
    next_ = new PageArrowButton("chevron.right", "Next page", canvasArea_);
    grid_ = new PageGridView(editor, undo, 76, 76, 54, canvasArea_);
    row->addWidget(previous_, 0, Qt::AlignVCenter);
    row->addWidget(grid_, 1);
    row->addWidget(next_, 0, Qt::AlignVCenter);
    stack->addLayout(row, 1);
    tabs_ = new PageTabsView(editor, undo, canvasArea_);
    stack->addWidget(tabs_, 0, Qt::AlignHCenter);
    dock_ = new DockView(editor, std::nullopt, 1.0, undo, canvasArea_);
    stack->addWidget(dock_, 0, Qt::AlignHCenter);
    column->addWidget(canvasArea_, 1);
    connect(previous_, &QToolButton::clicked, this, [this] {
        if (editor_ && editor_->currentPage() > 0) editor_->setCurrentPage(editor_->currentPage() - 1);
    });
    connect(next_, &QToolButton::clicked, this, [this] {
        if (editor_ && editor_->currentPage() < int(editor_->layout().pages.size()) - 1)
            editor_->setCurrentPage(editor_->currentPage() + 1);
    });

    overlay_ = new SearchResultsOverlay(editor, canvasArea_);
    auto* shadow = new QGraphicsDropShadowEffect(overlay_);
    shadow->setColor(QColor(0, 0, 0, 46));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    overlay_->setGraphicsEffect(shadow);

    busyBox_ = new BusyBox(this);
    auto* busyColumn = new QVBoxLayout(busyBox_);
    busyColumn->setContentsMargins(24, 24, 24, 24);
    busyColumn->setSpacing(12);
    auto* progress = new QProgressBar(busyBox_);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    busyColumn->addWidget(progress, 0, Qt::AlignHCenter);
    busyLabel_ = new QLabel(busyBox_);
    busyLabel_->setTextFormat(Qt::PlainText);
    busyLabel_->setAlignment(Qt::AlignCenter);
    busyColumn->addWidget(busyLabel_);

    // The hidden Find command: only its shortcut is visible.
    find_ = new QAction("Find", this);
    find_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    find_->setShortcutContext(Qt::WindowShortcut);
    addAction(find_);
    connect(find_, &QAction::triggered, this, [this] {
        if (editor_) editor_->requestSearchFocus();
    });

    buildToolbar();

    auto toolbarChange = [this] { refreshToolbar(); };
    connect(editor, &EditorModel::layoutChanged, this, toolbarChange);
    connect(editor, &EditorModel::baselineChanged, this, toolbarChange);
    connect(editor, &EditorModel::metricsChanged, this, toolbarChange);
    connect(editor, &EditorModel::busyChanged, this, toolbarChange);
    connect(editor, &EditorModel::portraitCanvasChanged, this, toolbarChange);
    connect(editor, &EditorModel::canvasOrientationChanged, this, toolbarChange);
    connect(editor, &EditorModel::currentPageChanged, this, toolbarChange);
    connect(&editor->icons(), &IconStore::trackerChanged, this, toolbarChange);
    connect(editor, &EditorModel::portraitCanvasChanged, this, &EditorView::refreshCanvasMode);
    connect(editor, &EditorModel::canvasOrientationChanged, this, &EditorView::refreshCanvasMode);
    connect(editor, &EditorModel::busyChanged, this, &EditorView::refreshBusy);
    connect(editor, &EditorModel::busyMessageChanged, this, &EditorView::refreshBusy);
    connect(editor, &EditorModel::searchQueryChanged, this, &EditorView::refreshOverlay);
    connect(editor, &EditorModel::searchDropdownDismissedChanged, this, &EditorView::refreshOverlay);
    connect(editor, &EditorModel::searchResultChanged, this, &EditorView::placeOverlays);
    for (auto signal : {&EditorModel::planChanged, &EditorModel::reportChanged, &EditorModel::showSnapshotsChanged,
                        &EditorModel::openFolderChanged})
        connect(editor, signal, this, &EditorView::updateSheets);
    connect(editor, &EditorModel::editErrorChanged, this, &EditorView::updateAlerts);
    connect(editor, &EditorModel::writeFailureChanged, this, &EditorView::updateAlerts);
    connect(grid_, &PageGridView::gridBoundsChanged, canvasArea_, qOverload<>(&QWidget::update));
    grid_->installEventFilter(this);
    dock_->installEventFilter(this);

    refreshToolbar();
    refreshCanvasMode();
    refreshBusy();
    refreshOverlay();
    updateSheets();
    updateAlerts();
}

EditorView::~EditorView() {
    if (sheet_) {
        // The window goes: its sheet goes with it, without writing back into the session.
        sheet_->disconnect(this);
        delete sheet_;
    }
}

QString EditorView::windowTitleText() const { return editor_ ? editor_->deviceName() : QString(); }

void EditorView::buildToolbar() {
    badge_ = new ConnectionBadge(editor_, model_, toolbar_);
    toolbar_->addWidget(badge_);
    disconnect_ = toolbar_->addAction(paint::symbolIcon("eject"), "Disconnect");
    connect(disconnect_, &QAction::triggered, this, [this] {
        if (model_) model_->disconnect();
    });
    subtitle_ = new QLabel(toolbar_);
    subtitle_->setObjectName("subtitle");
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setContentsMargins(8, 0, 8, 0);
    toolbar_->addWidget(subtitle_);

    auto* leftSpace = new QWidget(toolbar_);
    leftSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(leftSpace);
    searchBar_ = new SearchBar(editor_, toolbar_);
    toolbar_->addWidget(searchBar_);
    auto* rightSpace = new QWidget(toolbar_);
    rightSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(rightSpace);

    rotate_ = toolbar_->addAction(paint::symbolIcon("rotate.right"), QString());
    rotate_->setObjectName("rotate-preview");
    rotate_->setToolTip("Rotate preview");
    if (auto* button = toolbar_->widgetForAction(rotate_)) {
        button->setObjectName("rotate-preview");
        button->setAccessibleName("Rotate preview");
        if (auto* tb = qobject_cast<QToolButton*>(button)) tb->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    connect(rotate_, &QAction::triggered, this, [this] {
        if (!editor_) return;
        editor_->setCanvasOrientation(editor_->canvasOrientation() == CanvasOrientation::portrait
                                          ? CanvasOrientation::landscape
                                          : CanvasOrientation::portrait);
    });
    snapshots_ = toolbar_->addAction(paint::symbolIcon("clock.arrow.circlepath"), "Snapshots");
    snapshots_->setToolTip("Pre-write snapshots for this device; stage one to roll back");
    connect(snapshots_, &QAction::triggered, this, [this] {
        if (!editor_) return;
        editor_->loadSnapshots();
        editor_->setShowSnapshots(true);
    });
    history_ = toolbar_->addAction(paint::symbolIcon("clock.badge.checkmark"), "History");
    history_->setToolTip("What changed on this device, when, and who did it: the app or an agent");
    connect(history_, &QAction::triggered, this, [this] {
        if (model_) model_->setShowWriteHistory(true);
    });
    revert_ = toolbar_->addAction(paint::symbolIcon("arrow.uturn.backward.circle"), "Revert");
    revert_->setToolTip("Discard edits and re-read the device");
    connect(revert_, &QAction::triggered, this, [this] {
        if (editor_) editor_->revert();
    });
    preview_ = toolbar_->addAction(paint::symbolIcon("doc.text.magnifyingglass"), "Preview");
    preview_->setToolTip("Inspect the exact diff without committing: same sheet, cancel writes nothing");
    connect(preview_, &QAction::triggered, this, [this] {
        if (editor_) editor_->makePlan();
    });
    retry_ = new RetryIconsButton(editor_, toolbar_);
    retryAction_ = toolbar_->addWidget(retry_);
    apply_ = new ApplyChangesButton(toolbar_);
    toolbar_->addWidget(apply_);
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (editor_) editor_->makePlan();
    });
}

void EditorView::refreshToolbar() {
    if (!editor_) return;
    const bool busy = editor_->busy();
    const bool edited = editor_->edited();
    const QString& name = editor_->deviceName();
    disconnect_->setEnabled(!busy);
    disconnect_->setToolTip(Qt::convertFromPlainText(
        busy ? "Wait for " + name + " to finish before disconnecting"
             : "Disconnect from " + name + " and return to the device list"));
    disconnect_->setProperty("plainToolTip", busy ? "Wait for " + name + " to finish before disconnecting"
                                                  : "Disconnect from " + name + " and return to the device list");
    rotate_->setVisible(editor_->portraitCanvas().has_value());
    rotate_->setEnabled(!busy);
    revert_->setEnabled(edited && !busy);
    preview_->setEnabled(edited && !busy);
    retryAction_->setVisible(editor_->icons().tracker().missCount() >= 1);
    apply_->setEnabled(edited && !busy);
    paint::setPlainToolTip(apply_, edited ? "Review the exact diff, then apply to the device" : "No unapplied changes");
    apply_->setBadgeCount(editor_->changeCount());
    subtitle_->setText(subtitle(*editor_));
    previous_->setArrowDisabled(editor_->currentPage() == 0);
    next_->setArrowDisabled(editor_->currentPage() >= int(editor_->layout().pages.size()) - 1);
    window()->setWindowTitle(name);
}

void EditorView::refreshCanvasMode() {
    if (!editor_) return;
    dock_->setVisible(!editor_->canvasGeometry().has_value());
    canvasArea_->update();
}

void EditorView::refreshBusy() {
    if (!editor_) return;
    busyLabel_->setText(editor_->busyMessage());
    busyBox_->setVisible(editor_->busy());
    placeOverlays();
}

void EditorView::refreshOverlay() {
    if (!editor_) return;
    overlay_->setVisible(editor_->searchDropdownVisible());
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
    if (!editor_ || editor_->canvasGeometry() || !grid_ || !dock_ || !dock_->isVisibleTo(const_cast<EditorView*>(this)))
        return {};
    const QRectF gridRect = grid_->gridBounds().translated(grid_->mapTo(const_cast<EditorView*>(this), QPoint(0, 0)));
    const QRectF dockRect(dock_->mapTo(const_cast<EditorView*>(this), QPoint(0, 0)), QSizeF(dock_->size()));
    return gridRect.united(dockRect).adjusted(-8, -8, 8, 8);
}

void EditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (editor_) window()->setWindowTitle(editor_->deviceName());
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
    if ((watched == grid_ || watched == dock_) && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        canvasArea_->update();
    return QWidget::eventFilter(watched, event);
}

// ---- sheets

bool EditorView::wants(SheetKind kind) const {
    if (!editor_) return false;
    auto& f = sheetFactories();
    switch (kind) {
    case SheetKind::plan: return editor_->plan().has_value() && bool(f.plan);
    case SheetKind::report: return editor_->report().has_value() && bool(f.report);
    case SheetKind::snapshots: return editor_->showSnapshots() && bool(f.snapshots);
    case SheetKind::folder: return editor_->openFolder().has_value();
    }
    return false;
}

void EditorView::updateSheets() {
    if (!editor_) return;
    if (sheet_) {
        // The driving value went away (or changed): close the sheet; `finished` brings us back.
        const bool stale = !wants(sheetKind_) ||
                           (sheetKind_ == SheetKind::folder &&
                            static_cast<FolderSheet*>(sheet_.data())->location() != *editor_->openFolder());
        if (stale) sheet_->done(QDialog::Rejected);
        return;
    }
    if (!isVisible()) return;
    for (auto kind : {SheetKind::plan, SheetKind::report, SheetKind::snapshots, SheetKind::folder}) {
        if (!wants(kind)) continue;
        auto& f = sheetFactories();
        QDialog* sheet = nullptr;
        switch (kind) {
        case SheetKind::plan: sheet = f.plan(*editor_, window()); break;
        case SheetKind::report: sheet = f.report(*editor_, window()); break;
        case SheetKind::snapshots: sheet = f.snapshots(*editor_, window()); break;
        case SheetKind::folder: sheet = new FolderSheet(editor_, *editor_->openFolder(), editor_->undoStack(), window()); break;
        }
        if (!sheet) continue;
        sheet->setWindowModality(Qt::WindowModal);
        sheet_ = sheet;
        sheetKind_ = kind;
        connect(sheet, &QDialog::finished, this, [this, kind, sheet] { sheetFinished(kind, sheet); });
        sheet->open();
        return;
    }
}

void EditorView::sheetFinished(SheetKind kind, QDialog* sheet) {
    if (sheet_ == sheet) sheet_ = nullptr;
    sheet->deleteLater();
    if (editor_) {
        switch (kind) {
        case SheetKind::plan:
            if (editor_->plan()) editor_->setPlan(std::nullopt);
            break;
        case SheetKind::report:
            if (editor_->report()) editor_->setReport(std::nullopt);
            break;
        case SheetKind::snapshots: editor_->setShowSnapshots(false); break;
        case SheetKind::folder:
            // A sheet replaced by another folder's leaves the new value alone.
            if (editor_->openFolder() && *editor_->openFolder() == static_cast<FolderSheet*>(sheet)->location())
                editor_->setOpenFolder(std::nullopt);
            break;
        }
    }
    updateSheets();
}

// ---- alerts

void EditorView::updateAlerts() {
    if (!editor_ || !isVisible()) return;
    QWidget* host = sheet_ ? static_cast<QWidget*>(sheet_.data()) : window();
    if (editor_->editError() && !editAlert_) {
        auto* box = new QMessageBox(host);
        box->setWindowModality(Qt::WindowModal);
        box->setTextFormat(Qt::PlainText);
        box->setWindowTitle("Edit refused");
        box->setText("Edit refused");
        box->setInformativeText(editor_->editError()->toHtmlEscaped());
        box->setStandardButtons(QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        editAlert_ = box;
        connect(box, &QMessageBox::finished, this, [this] {
            if (editor_) editor_->setEditError(std::nullopt);
        });
        box->open();
    } else if (!editor_->editError() && editAlert_) {
        editAlert_->close();
    }
    if (editor_->writeFailure() && !failureAlert_) {
        auto* box = new QMessageBox(host);
        box->setWindowModality(Qt::WindowModal);
        box->setTextFormat(Qt::PlainText);
        box->setWindowTitle("Write not verified");
        box->setText("Write not verified");
        box->setInformativeText(writeFailureMessage(*editor_->writeFailure()).toHtmlEscaped().replace("\n", "<br>"));
        auto* reveal = box->addButton("Show Snapshot in File Manager", QMessageBox::AcceptRole);
        auto* ok = box->addButton("OK", QMessageBox::RejectRole);
        box->setDefaultButton(reveal);
        box->setEscapeButton(ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        failureAlert_ = box;
        const auto url = editor_->writeFailure()->snapshot().url;
        connect(reveal, &QPushButton::clicked, this, [this, url] {
            if (reveal_) reveal_(url);
        });
        connect(box, &QMessageBox::finished, this, [this] {
            if (editor_) editor_->setWriteFailure(std::nullopt);
        });
        box->open();
    } else if (!editor_->writeFailure() && failureAlert_) {
        failureAlert_->close();
    }
}

}  // namespace quorvane
