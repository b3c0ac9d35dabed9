#pragma once

// One entry of the edited layout on the canvas: its picture, a drag source carrying the
// entry's drag token, a drop target for other tiles' drags, the search ring and, for
// folders and widgets, their click and menu actions. Containers place and scale the tile;
// it paints its own points scaled to whatever rectangle it is given.

#include <QObject>  // moc reads Qt's headers first or it trips over the standard library's

#include "app/editor/editor_model.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/drop_targeting.h"
#include "tessellon/operations/entry_location.h"
#include "tessellon/operations/grid_placement.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSizeF>
#include <QUndoStack>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;
class QMimeData;
class QUndoStack;

namespace quorvane {

class EditorModel;
class EntryTileView;

// How a container draws its tiles.
struct TileStyle {
    bool deviceAlignedTiles = false;  // over the device wallpaper: content at the top, white names
    bool deviceDockTiles = false;     // in the device dock: app tiles 54 high, no names
    bool operator==(const TileStyle&) const = default;
};

// Everything a tile's picture (its content without the focus, search and drop marks) is drawn
// from: two tiles with equal keys draw the same pixels.
struct TilePictureKey {
    QSize pixels;
    qreal ratio = 0;
    int kind = -1;
    TileStyle style;
    QSizeF logical;
    // The images shown, by cache key (0: none), and for an app without one whether it was given up.
    std::vector<qint64> images;
    QString text;
    qint64 palette = 0;
    QFont font;
    bool operator==(const TilePictureKey&) const = default;
};

// The pictures of one container's tiles across its rebuilds: the tiles a rebuild retires leave
// theirs here, and a new tile whose picture would be the same takes it instead of drawing. Only
// the last rebuild's pictures are kept.
class TilePictures {
public:
    struct Picture {
        TilePictureKey key;
        QImage image;
    };
    void retire(const std::vector<QPointer<EntryTileView>>& tiles);
    std::optional<QImage> take(const TilePictureKey& key);
    std::size_t size() const { return spare_.size(); }

private:
    std::vector<Picture> spare_;
};

// The drop logic of one tile: hovering shows the zone, dropping asks the session to move
// or merge its recorded drag source. The dropped text is never read.
class TileDropDelegate {
public:
    TileDropDelegate(EditorModel* editor, tessellon::EntryLocation location, double width, QUndoStack* undo,
                     std::optional<tessellon::DropTargeting::Zone>& zone)
        : editor_(editor), location_(location), width_(width), undo_(undo), zone_(zone) {}

    bool validateDrop() const;
    void dropEntered(const QPointF& pointer);
    void dropUpdated(const QPointF& pointer);
    void dropExited();
    bool performDrop(const QPointF& pointer);

private:
    EditorModel* editor_;
    tessellon::EntryLocation location_;
    double width_;
    QUndoStack* undo_;
    std::optional<tessellon::DropTargeting::Zone>& zone_;
};

class EntryTileView : public QWidget {
    Q_OBJECT

public:
    EntryTileView(EditorModel* editor, tessellon::LayoutEntry entry, tessellon::EntryLocation location, QSizeF size,
                  QUndoStack* undo, TileStyle style, QWidget* parent = nullptr);
    ~EntryTileView() override;

    const tessellon::LayoutEntry& entry() const { return entry_; }
    const tessellon::EntryLocation& location() const { return location_; }
    QSizeF logicalSize() const { return size_; }
    const TileStyle& style() const { return style_; }
    const std::optional<tessellon::DropTargeting::Zone>& hoverZone() const { return hoverZone_; }
    // The insertion bar in the gap beside the tile while the zone is before or after it; a
    // sibling over the container, as the tile cannot paint outside itself. Null until first shown.
    QWidget* insertionIndicator() const { return indicator_; }

    // The ring shown now: absent, weak (a match) or strong (the focused entry).
    enum class Ring { none, weak, strong };
    Ring searchRing() const;

    // The plain text of the tile's tooltip.
    QString helpText() const;

    // Where a repaint takes an unchanged picture from when this tile has none: the pictures of
    // the tiles its container retired.
    void sharePictures(std::shared_ptr<TilePictures> pictures) { pictures_ = std::move(pictures); }
    // The picture kept from the last paint, handed over when the tile is retired.
    TilePictures::Picture takePicture() { return std::exchange(picture_, {}); }
    // What the tile's picture is drawn from now.
    TilePictureKey pictureKey();
    // The picture drawn by the last paint; null before the first.
    const QImage& keptPicture() const { return picture_.image; }
    // The tile's content drawn afresh as a paint would draw it, without the kept picture: what
    // the kept picture must equal.
    QImage drawPicture();
    // The content painted straight onto the painter's device, as the picture holds it.
    void paintContent(QPainter& p);

    // Starts the drag of this tile and waits for the drag session to end; then the
    // session forgets the drag, whatever became of it.
    void startDrag();
    // What the tile's drag carries: the token as text and in the app's own format. The
    // caller owns it.
    QMimeData* dragData() const;
    // The picture that follows the pointer during a drag: the tile as drawn, clear around it.
    QPixmap dragImage();

    // The tile's menu of its commands; null when there is nothing to offer. The caller owns it.
    QMenu* buildContextMenu(QWidget* parent);
    // The tile's commands, each the edit its drop makes: open, make a folder with the next
    // app, move into a folder, to a page or to the dock, remove from its folder, and a
    // widget's resize and removal. They act on the entry as it is now, so they stay valid
    // after the tile is gone; each leaves the focus on the entry where it landed.
    void addCommands(QMenu& menu);
    // Shows the tile's menu at `at`, or below its middle, as the Menu key and Shift+F10 do.
    void showContextMenu(std::optional<QPoint> at = std::nullopt);

    // Opens the folder's sheet (page folders only).
    void openFolder();

    // Where a folder app goes when moved out by key (the folder sheet's choice); without
    // it, the end of the page shown.
    void setMoveOutDestination(std::function<tessellon::EntryLocation()> destination) {
        moveOutDestination_ = std::move(destination);
    }
    // The block of the page's grid the tile stands on, which the arrow keys step by; a tile
    // of the dock or a folder has none.
    void setGridCell(const tessellon::PlacedEntry& cell) { gridCell_ = cell; }
    // The keys, as the tile's accessible description tells them.
    static QString keyHelp();
    // Of a container's tiles, the first is its one Tab stop; arrows move among the rest.
    static void makeTabStop(const std::vector<EntryTileView*>& tiles);
    // Gives keyboard focus to the shown tile of `editor` at `location`, in any window.
    static bool focusTile(const EditorModel* editor, const tessellon::EntryLocation& location);
    // The focus across a container's rebuild. Taken before the old tiles go: when one of them
    // has it, it keeps it while hidden instead of handing it to the next control in the
    // window (a screen reader would speak that stop), until a new tile takes it. Given back once the new
    // tiles are shown: to its entry when that is among them, else, when the entry is gone, to
    // the tile now in its place. An entry that went elsewhere is focused there by whoever
    // moved it; if no one has by the next turn of the event loop, it is focused then.
    struct HeldFocus {
        QPointer<EditorModel> editor;
        tessellon::LayoutEntry entry;
        tessellon::EntryLocation location;
    };
    static std::optional<HeldFocus> holdFocus(const std::vector<QPointer<EntryTileView>>& tiles);
    static void placeHeldFocus(const std::optional<HeldFocus>& held, const std::vector<EntryTileView*>& tiles);
    // Where the focus of a tile that showed `entry` at `was` goes after an edit, best first.
    static std::vector<tessellon::EntryLocation> focusFollows(const EditorModel& editor,
                                                              const tessellon::LayoutEntry& entry,
                                                              const tessellon::EntryLocation& was);
    // Runs `change` (an undo or a redo) and keeps the keyboard focus on the tile that had it:
    // on its entry where that went, else on the tile now in its place, showing its page.
    static void keepingFocus(const std::function<void()>& change);
    // Undo (or Redo) on `stack` of `editor`'s session. From a tile, as keepingFocus; from any
    // other control, the focus goes to the entry the step moved, on its tile and page, which a
    // screen reader then reads with its place.
    static void stepHistory(EditorModel* editor, QUndoStack* stack, bool redo);
    // True while stepHistory places the focus itself: nothing else hands it on meanwhile.
    static bool placingFocus();

    // The drop zone shown on or beside the tile; its container sets it for a drop in the gap
    // next to the tile, whose insertion bar is the tile's.
    void setHoverZone(std::optional<tessellon::DropTargeting::Zone> zone);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TileDropDelegate delegate();
    // Accepts a drag over the tile (entering or moving) and shows where it would land.
    void answerDrag(QDragMoveEvent* event, bool entering);
    void refreshToolTip();
    // A widget's resize and removal.
    void addWidgetCommands(QMenu& menu);
    void refreshAccessibleText();
    // Moves focus to the neighbouring tile of the same page, dock or folder.
    bool focusNeighbour(int key);
    void moveByKey(EditorModel::KeyMove move);
    // Whether the tile's picture shows this identifier's icon.
    bool showsIcon(const std::string& identifier) const;
    // Shows, places or hides the insertion bar for the current zone.
    void placeIndicator();
    double factor() const;

    // The content, kept while its key holds.
    const QImage& picture();
    // The square of an app's icon or a folder's box; empty for other entries.
    QRectF iconFrame() const;
    // Draws the icon's square of the kept picture again, the name left as it is; false when the
    // name stands too near at this scale to leave it out.
    bool redrawIcons();
    void paintApp(QPainter& p, const tessellon::App& app, bool withName = true);
    void paintFolder(QPainter& p, const tessellon::Folder& folder, bool withName = true);
    void paintWidget(QPainter& p, const tessellon::Widget& widget);
    void paintUnknown(QPainter& p);
    void paintName(QPainter& p, const QString& name, double top);
    void paintOverlays(QPainter& p);

    QPointer<EditorModel> editor_;
    tessellon::LayoutEntry entry_;
    tessellon::EntryLocation location_;
    QSizeF size_;
    QPointer<QUndoStack> undo_;
    TileStyle style_;
    std::optional<tessellon::DropTargeting::Zone> hoverZone_;
    // The ring last painted: a search repaints only the tiles whose ring it changes.
    Ring paintedRing_ = Ring::none;
    std::function<tessellon::EntryLocation()> moveOutDestination_;
    std::optional<tessellon::PlacedEntry> gridCell_;
    TilePictures::Picture picture_;
    std::shared_ptr<TilePictures> pictures_;
    QPointer<QWidget> indicator_;
    QPoint pressPosition_;
    bool pressed_ = false;
    bool holdingFocus_ = false;
    bool dragged_ = false;
};

// The ring over a matching tile.
void paintSearchHighlight(QPainter& painter, const QRectF& rect, bool strong);
// The insertion bar between tiles: a dot above a thin capsule.
void paintInsertionIndicator(QPainter& painter, const QRectF& rect);

}  // namespace quorvane
