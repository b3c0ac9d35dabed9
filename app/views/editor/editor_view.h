#pragma once

// The main window's content while a device is connected: the canvas of one device with its
// page arrows, page tabs and dock, the search drop-down over it, the toolbar, the busy box,
// the "Edit refused" and "Write not verified" alerts and the sheets the session asks for.

#include "app/editor/editor_model.h"
#include <QDialog>

#include "app/shell/app_model.h"
#include "app/views/editor/editor_sheets.h"

#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMessageBox;

namespace tessellon {
class WriteFailure;
}

namespace quorvane {

class AppModel;
class ConnectionBadge;
class DockView;
class EditorToolbar;
class EditorModel;
class PageArrowButton;
class PageGridView;
class PageTabsView;
class RetryIconsButton;
class SearchBar;
class SearchResultsOverlay;

// "Apply Changes" with its count badge.
class ApplyChangesButton : public QPushButton {
    Q_OBJECT
public:
    explicit ApplyChangesButton(QWidget* parent = nullptr);
    void setBadgeCount(int count);
    int badgeCount() const { return count_; }
    QSize sizeHint() const override;
    // The button's colour while enabled, which its white title reads on.
    static QColor fill();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int count_ = 0;
    QFont badgeFont_;
};

class EditorView : public QWidget {
    Q_OBJECT

public:
    // Shows a file selected in the file manager; never opens it.
    using RevealFile = std::function<void(const std::filesystem::path&)>;

    EditorView(EditorModel* editor, AppModel* model, RevealFile reveal, EditorSheetFactories sheets,
               QWidget* parent = nullptr);
    ~EditorView() override;

    EditorModel* editor() const { return editor_; }
    EditorToolbar* toolbar() const { return toolbar_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    ConnectionBadge* badge() const { return badge_; }
    SearchBar* searchBar() const { return searchBar_; }
    SearchResultsOverlay* searchOverlay() const { return overlay_; }
    PageGridView* pageGrid() const { return grid_; }
    PageTabsView* pageTabs() const { return tabs_; }
    DockView* dockStrip() const { return dock_; }
    PageArrowButton* previousArrow() const { return previous_; }
    PageArrowButton* nextArrow() const { return next_; }
    QAction* disconnectAction() const { return disconnect_; }
    QAction* rotateAction() const { return rotate_; }
    QAction* snapshotsAction() const { return snapshots_; }
    QAction* historyAction() const { return history_; }
    QAction* revertAction() const { return revert_; }
    QAction* previewAction() const { return preview_; }
    RetryIconsButton* retryButton() const { return retry_; }
    ApplyChangesButton* applyButton() const { return apply_; }
    QWidget* busyBox() const { return busyBox_; }
    QLabel* busyLabel() const { return busyLabel_; }
    // What is said of a busy message: its phase, without the seconds counting up.
    static QString busyPhase(const QString& message);
    // The busy bar's name, given once as the work begins: what it waits on.
    static QString busyName(const QString& phase, const QString& deviceName);
    QDialog* currentSheet() const { return sheet_; }
    QMessageBox* editAlert() const { return editAlert_; }
    QMessageBox* writeFailureAlert() const { return failureAlert_; }
    // The question Disconnect asks while edits are unapplied.
    QMessageBox* discardPrompt() const { return discardPrompt_; }
    // The offer of the draft found when the session began.
    // The offer of the draft found when the session began, or of setting aside one that cannot be read.
    QMessageBox* draftOffer() const { return draftOffer_; }
    // Says that the edits cannot be kept as a draft, and why.
    QMessageBox* draftFailureAlert() const { return draftFailureAlert_; }
    // The question shown when the device changed since the session read it.
    QMessageBox* deviceChangeAlert() const { return deviceChangeAlert_; }
    static QString deviceChangeMessage(const WriteFlow::DeviceChange& change);
    QMessageBox* writeRefusalAlert() const { return refusalAlert_; }
    // The screen outline drawn around grid and dock without a device geometry; empty when none.
    QRectF screenOutline() const;
    // Tab's stops in reading order: the toolbar, the page arrows and page, the page tabs, the dock.
    std::vector<QWidget*> tabStops() const;

    // What a page arrow says of the page it turned to: "Page 2 of 3".
    static QString pageText(int page, int pages);
    static QString subtitle(const EditorModel& editor);
    static QString writeFailureMessage(const tessellon::WriteFailure& failure);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class SheetKind { plan, report, snapshots, folder };

    void buildCanvas(EditorModel* editor);
    // Plain mode: the page and the dock strip, which have `shared` points of height between
    // them, shrunk by one zoom where they do not fit.
    void shareCanvasHeight(int shared);
    void buildBusyBox();
    void buildFindAction();
    void buildToolbar();
    void disconnectAfterAsking();
    void revertAfterAsking();
    // A page arrow's step: the page shown moves by `by` and is said.
    void turnPage(int by);
    // The arrows on or off for the page shown; one turning off under the focus hands it on.
    void refreshArrows();
    void refreshToolbar();
    void refreshCanvasMode();
    void refreshBusy();
    void endPhases();
    // Says what was staged, once the count of its changes is known.
    void sayStaged();
    void refreshOverlay();
    void updateSheets();
    bool wants(SheetKind kind) const;
    void sheetFinished(SheetKind kind, QDialog* sheet);
    void updateAlerts();
    void showDeviceChangeAlert(QWidget* host);
    // The focus around sheets and alerts: noted when the first opens, given back when the
    // last closes, to the control the person came from or, when that cannot take it now
    // (Apply Changes after the write), to the tile they last had.
    void noteFocusBeforeSheet();
    void giveFocusBack();
    void focusLastTile();
    // After a stage: Apply Changes when nothing shown has the focus.
    void focusAfterStage();
    // Notes the tile the person last had and the one the last edit moved.
    void followTiles(EditorModel* editor);
    // After a write: the tile the last edit moved, else the tile last had.
    void focusEditedTile();
    void noteEditedTile(QWidget* focus);
    // `overOff`: also from a control that is off under the focus, which a screen reader
    // does not present (it falls back to the window).
    void focusBusy(bool overOff = false);
    bool sheetOrAlertUp() const;
    void placeOverlays();
    // Keeps the page tab lines inside the screen outline (plain) or the page area (device).
    void limitTabLines();

    QPointer<EditorModel> editor_;
    QPointer<AppModel> model_;
    RevealFile reveal_;
    EditorSheetFactories sheetFactories_;

    EditorToolbar* toolbar_ = nullptr;
    ConnectionBadge* badge_ = nullptr;
    QLabel* subtitle_ = nullptr;
    SearchBar* searchBar_ = nullptr;
    QAction* disconnect_ = nullptr;
    QAction* rotate_ = nullptr;
    QAction* snapshots_ = nullptr;
    QAction* history_ = nullptr;
    QAction* revert_ = nullptr;
    QAction* preview_ = nullptr;
    QAction* find_ = nullptr;
    RetryIconsButton* retry_ = nullptr;
    ApplyChangesButton* apply_ = nullptr;

    QWidget* canvasArea_ = nullptr;
    PageArrowButton* previous_ = nullptr;
    PageArrowButton* next_ = nullptr;
    PageGridView* grid_ = nullptr;
    PageTabsView* tabs_ = nullptr;
    DockView* dock_ = nullptr;
    SearchResultsOverlay* overlay_ = nullptr;
    QWidget* busyBox_ = nullptr;
    QLabel* busyLabel_ = nullptr;
    QWidget* busyProgress_ = nullptr;
    // The phase last handed to the announcer while busy; once the write's verdict shows,
    // no later phase of that busy spell is said.
    QString announcedPhase_;
    bool phasesEnded_ = false;
    // The busy bar is named once per busy spell: a name changed under the focus is not read.
    bool busyNamed_ = false;
    // What was just staged ("Snapshot of …"), until it is said with its count.
    QString staged_;
    // Whether what `staged_` names was taken back by Undo rather than staged.
    bool stageUndone_ = false;

    QPointer<QDialog> sheet_;
    SheetKind sheetKind_ = SheetKind::plan;
    QPointer<QMessageBox> editAlert_;
    QPointer<QMessageBox> failureAlert_;
    QPointer<QMessageBox> refusalAlert_;
    QPointer<QMessageBox> discardPrompt_;
    bool focusPlaced_ = false;
    QPointer<QMessageBox> deviceChangeAlert_;
    QPointer<QMessageBox> draftOffer_;
    QPointer<QMessageBox> draftFailureAlert_;
    QPointer<QWidget> cameFrom_;
    std::optional<tessellon::LayoutEntry> lastTileEntry_;
    // The tile the last edit left the focus on, and whether that focus is still to come.
    std::optional<tessellon::LayoutEntry> editedEntry_;
    bool awaitingEditedTile_ = false;
    std::optional<tessellon::EntryLocation> lastTileLocation_;
};

}  // namespace quorvane
