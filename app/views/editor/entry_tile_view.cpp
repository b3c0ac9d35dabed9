#include "app/views/editor/entry_tile_view.h"

#include "app/editor/canvas_layout.h"
#include "app/editor/drag_token.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_paint.h"

#include "tessellon/operations/layout_editing.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>

#include <cmath>

namespace quorvane {

using tessellon::DropTargeting;
using tessellon::EntryLocation;
using tessellon::LayoutEntry;
namespace paint = editorpaint;

namespace {
constexpr double iconSide = 54;
constexpr double appStackHeight = 76;
constexpr double dockStackHeight = 54;
constexpr double nameHeight = 12;
constexpr double stackSpacing = 4;

QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// ---- drop delegate

bool TileDropDelegate::validateDrop() const {
    if (!editor_) return false;
    const auto& source = editor_->draggingSource();
    return source.has_value() && *source != location_;
}

void TileDropDelegate::dropEntered(const QPointF& pointer) {
    zone_ = editor_ ? editor_->dropZone(hoverFraction(pointer.x(), width_), location_) : std::nullopt;
}

void TileDropDelegate::dropUpdated(const QPointF& pointer) { dropEntered(pointer); }

void TileDropDelegate::dropExited() { zone_.reset(); }

bool TileDropDelegate::performDrop(const QPointF& pointer) {
    const double fraction = hoverFraction(pointer.x(), width_);
    zone_.reset();
    if (!editor_) return false;
    return editor_->handleTileDrop(location_, fraction, undo_);
}

// ---- tile

EntryTileView::EntryTileView(EditorModel* editor, LayoutEntry entry, EntryLocation location, QSizeF size,
                             QUndoStack* undo, TileStyle style, QWidget* parent)
    : QWidget(parent), editor_(editor), entry_(std::move(entry)), location_(location), size_(size), undo_(undo),
      style_(style) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(q(location_.description()));
    auto repaint = [this] { update(); };
    connect(editor, &EditorModel::focusedLocationChanged, this, repaint);
    connect(editor, &EditorModel::searchResultChanged, this, repaint);
    connect(&editor->icons(), &IconStore::iconChanged, this, [this](const std::string& identifier) {
        if (!showsIcon(identifier)) return;
        if (entry_.kind() == LayoutEntry::Kind::app) refreshToolTip();
        update();
    });
    refreshToolTip();
}

bool EntryTileView::showsIcon(const std::string& identifier) const {
    if (const auto* app = entry_.app()) return app->displayIdentifier == identifier;
    if (const auto* folder = entry_.folder()) {
        // The folder's picture shows its first nine apps.
        int shown = 0;
        for (const auto& page : folder->pages) {
            for (const auto& a : page) {
                if (shown++ == 9) return false;
                if (a.displayIdentifier == identifier) return true;
            }
        }
    }
    return false;
}

double EntryTileView::factor() const { return size_.width() > 0 ? width() / size_.width() : 1.0; }

TileDropDelegate EntryTileView::delegate() {
    // The delegate measures the pointer against the tile as drawn, so use the drawn width.
    return TileDropDelegate(editor_, location_, double(width()), undo_, hoverZone_);
}

EntryTileView::Ring EntryTileView::searchRing() const {
    if (!editor_ || hoverZone_) return Ring::none;
    if (editor_->focusedLocation() == location_) return Ring::strong;
    if (editor_->searchResult().highlightedLocations.count(location_)) return Ring::weak;
    return Ring::none;
}

QString EntryTileView::helpText() const { return paint::plainToolTip(this); }

void EntryTileView::refreshToolTip() {
    QString text;
    switch (entry_.kind()) {
    case LayoutEntry::Kind::app: {
        const auto& id = entry_.app()->displayIdentifier;
        text = q(id);
        if (editor_ && !editor_->icons().icon(id)) {
            if (auto miss = editor_->icons().tracker().miss(id)) text += "\nIcon unavailable: " + q(miss->reason());
        }
        break;
    }
    case LayoutEntry::Kind::folder: {
        qint64 count = 0;
        for (const auto& page : entry_.folder()->pages) count += qint64(page.size());
        text = QString::number(count) + " apps; click to open";
        break;
    }
    case LayoutEntry::Kind::widget: {
        const auto* w = entry_.widget();
        text = q(w->elementSummary()) + " (" + q(w->id()) + "); contents preserved verbatim: move, resize or remove only";
        break;
    }
    case LayoutEntry::Kind::unknown:
        text = "Unrecognized layout shape: preserved verbatim, not editable (spec §12)";
        break;
    }
    paint::setPlainToolTip(this, text);
}

void EntryTileView::setHoverZone(std::optional<DropTargeting::Zone> zone) {
    if (hoverZone_ == zone) return;
    hoverZone_ = zone;
    update();
}

// ---- drag source

void EntryTileView::startDrag() {
    // Locals only after exec: the drop may rebuild the canvas and delete this tile.
    QPointer<EditorModel> editor = editor_;
    if (!editor) return;
    const EntryLocation location = location_;
    editor->beginDrag(location);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(q(DragToken::encode(location)));
    drag->setMimeData(mime);
    if (width() > 0 && height() > 0) drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
    // Whatever the drag became, the session must not keep it: a leftover source would let a
    // later plain-text drop move this entry.
    if (editor) editor->endDrag();
}

void EntryTileView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        dragged_ = false;
        pressPosition_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void EntryTileView::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ && !dragged_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        dragged_ = true;
        pressed_ = false;
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void EntryTileView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && !dragged_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && entry_.isFolder()) {
        openFolder();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void EntryTileView::openFolder() {
    if (!editor_ || !entry_.isFolder() || !location_.isPage()) return;
    editor_->setOpenFolder(location_);
}

// ---- menus

QMenu* EntryTileView::buildContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    if (entry_.isFolder()) {
        menu->addAction("Open", this, [this] { openFolder(); });
    } else if (entry_.isWidget()) {
        const std::string current = entry_.widget()->gridSize();
        auto* resize = menu->addMenu("Resize");
        for (const char* size : {"small", "medium", "large"}) {
            auto* action = resize->addAction(QString::fromLatin1(size));
            action->setEnabled(current != size);
            const std::string chosen = size;
            connect(action, &QAction::triggered, this, [editor = editor_, location = location_, undo = undo_, chosen] {
                if (editor)
                    editor->edit(undo, [&](tessellon::HomeScreenLayout& l) {
                        tessellon::LayoutEdits::resizeWidget(l, location, chosen);
                    });
            });
        }
        auto* remove = menu->addAction("Remove Widget");
        connect(remove, &QAction::triggered, this, [editor = editor_, location = location_, undo = undo_] {
            if (editor)
                editor->edit(undo, [&](tessellon::HomeScreenLayout& l) { tessellon::LayoutEdits::removeWidget(l, location); });
        });
    }
    if (extraMenu_) extraMenu_(*menu);
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void EntryTileView::contextMenuEvent(QContextMenuEvent* event) {
    if (auto* menu = buildContextMenu(this)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

// ---- drop target

void EntryTileView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // The tile answers every text drag over it itself, so the page behind never takes a
    // drop meant for (or refused by) a tile.
    answerDrag(event, true);
}

void EntryTileView::dragMoveEvent(QDragMoveEvent* event) { answerDrag(event, false); }

void EntryTileView::answerDrag(QDragMoveEvent* event, bool entering) {
    event->accept();
    auto d = delegate();
    if (!d.validateDrop()) {
        event->setDropAction(Qt::IgnoreAction);
        setHoverZone(std::nullopt);
        return;
    }
    event->setDropAction(Qt::MoveAction);
    if (entering)
        d.dropEntered(event->position());
    else
        d.dropUpdated(event->position());
    update();
}

void EntryTileView::dragLeaveEvent(QDragLeaveEvent*) {
    auto d = delegate();
    d.dropExited();
    update();
}

void EntryTileView::dropEvent(QDropEvent* event) {
    auto d = delegate();
    if (!d.validateDrop()) {
        setHoverZone(std::nullopt);
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    const bool taken = d.performDrop(event->position());
    update();
    event->setDropAction(taken ? Qt::MoveAction : Qt::IgnoreAction);
    event->accept();
}

// ---- painting

void EntryTileView::paintEvent(QPaintEvent*) {
    if (!editor_ || size_.width() <= 0 || size_.height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(width() / size_.width(), height() / size_.height());
    switch (entry_.kind()) {
    case LayoutEntry::Kind::app: paintApp(p, *entry_.app()); break;
    case LayoutEntry::Kind::folder: paintFolder(p, *entry_.folder()); break;
    case LayoutEntry::Kind::widget: paintWidget(p, *entry_.widget()); break;
    case LayoutEntry::Kind::unknown: paintUnknown(p); break;
    }
    paintOverlays(p);
}

void EntryTileView::paintName(QPainter& p, const QString& name, double top) {
    const QFont f = paint::caption2Font();
    const QRectF box(0, top, size_.width(), nameHeight);
    const QString text = paint::elideMiddle(name, f, size_.width());
    p.setFont(f);
    if (style_.deviceAlignedTiles) {
        p.setPen(QColor(0, 0, 0, 230));
        p.drawText(box.translated(0, 1), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
        p.setPen(Qt::white);
    } else {
        p.setPen(paint::primary());
    }
    p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void EntryTileView::paintApp(QPainter& p, const tessellon::App& app) {
    const double stackHeight = style_.deviceDockTiles ? dockStackHeight : appStackHeight;
    const double contentHeight = style_.deviceDockTiles ? iconSide : iconSide + stackSpacing + nameHeight;
    const double frameTop = style_.deviceAlignedTiles ? 0 : (size_.height() - stackHeight) / 2;
    const double top = frameTop + (style_.deviceAlignedTiles ? 0 : (stackHeight - contentHeight) / 2);
    const QRectF icon((size_.width() - iconSide) / 2, top, iconSide, iconSide);
    const auto image = editor_->icons().icon(app.displayIdentifier);
    const auto clip = paint::roundedRect(icon, 12);
    if (image && !image->isNull()) {
        p.save();
        p.setClipPath(clip);
        p.drawImage(icon, *image);
        p.restore();
    } else {
        p.fillPath(clip, paint::quaternary());
        if (editor_->icons().tracker().miss(app.displayIdentifier)) {
            paint::paintSymbol(p, QRectF(icon.center() - QPointF(14, 14), QSizeF(28, 28)), "app.dashed", paint::tertiary());
        } else {
            // A still spinner: settled pictures stay the same from one frame to the next.
            p.save();
            p.setPen(QPen(paint::secondary(), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(icon.center() - QPointF(8, 8), QSizeF(16, 16)), 90 * 16, 270 * 16);
            p.restore();
        }
    }
    if (!style_.deviceDockTiles) paintName(p, editor_->displayName(app), icon.bottom() + stackSpacing);
}

void EntryTileView::paintFolder(QPainter& p, const tessellon::Folder& folder) {
    std::vector<const tessellon::App*> apps;
    for (const auto& page : folder.pages)
        for (const auto& a : page) apps.push_back(&a);
    if (apps.size() >= 10) apps.resize(9);
    const double contentHeight = iconSide + stackSpacing + nameHeight;
    const double frameTop = style_.deviceAlignedTiles ? 0 : (size_.height() - appStackHeight) / 2;
    const double top = frameTop + (style_.deviceAlignedTiles ? 0 : (appStackHeight - contentHeight) / 2);
    const QRectF box((size_.width() - iconSide) / 2, top, iconSide, iconSide);
    p.fillPath(paint::roundedRect(box, 12), paint::thinMaterial());
    const double cell = 15, gap = 2;
    const double gridWidth = 3 * cell + 2 * gap;
    const double rows = std::ceil(double(apps.size()) / 3.0);
    const double gridHeight = rows > 0 ? rows * cell + (rows - 1) * gap : 0;
    const QPointF origin(box.center().x() - gridWidth / 2, box.center().y() - gridHeight / 2);
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const QRectF r(origin.x() + double(i % 3) * (cell + gap), origin.y() + double(i / 3) * (cell + gap), cell, cell);
        const auto path = paint::roundedRect(r, 3);
        const auto image = editor_->icons().icon(apps[i]->displayIdentifier);
        if (image && !image->isNull()) {
            p.save();
            p.setClipPath(path);
            p.drawImage(r, *image);
            p.restore();
        } else {
            p.fillPath(path, paint::quaternary());
        }
    }
    paintName(p, QString::fromStdString(folder.displayName), box.bottom() + stackSpacing);
}

void EntryTileView::paintWidget(QPainter& p, const tessellon::Widget& widget) {
    const QRectF frame(0, 0, size_.width(), size_.height());
    p.fillPath(paint::roundedRect(frame, 14), paint::thinMaterial());
    const auto label = editor_->widgetLabel(widget);
    const QRectF inner = frame.adjusted(6, 6, -6, -6);
    const QFont titleFont = paint::font(10, QFont::Medium);
    const QFont detailFont = paint::caption2Font();
    const double detailHeight = label.detail ? 26 : 0;
    const double total = 22 + stackSpacing + 13 + (label.detail ? stackSpacing + detailHeight : 0);
    double y = inner.top() + std::max(0.0, (inner.height() - total) / 2);
    paint::paintSymbol(p, QRectF(inner.center().x() - 11, y, 22, 22), widget.isStack() ? "square.stack" : "square.grid.2x2",
                       paint::secondary());
    y += 22 + stackSpacing;
    p.setFont(titleFont);
    p.setPen(paint::primary());
    p.drawText(QRectF(inner.left(), y, inner.width(), 13), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
               paint::elideMiddle(label.title, titleFont, inner.width()));
    y += 13 + stackSpacing;
    if (label.detail) {
        p.setFont(detailFont);
        p.setPen(paint::secondary());
        p.drawText(QRectF(inner.left(), y, inner.width(), detailHeight), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   *label.detail);
    }
}

void EntryTileView::paintUnknown(QPainter& p) {
    const double total = 30 + stackSpacing + nameHeight;
    const double y = (size_.height() - total) / 2;
    paint::paintSymbol(p, QRectF(size_.width() / 2 - 15, y, 30, 30), "questionmark.square.dashed", paint::secondary());
    p.setFont(paint::caption2Font());
    p.setPen(paint::secondary());
    p.drawText(QRectF(0, y + 30 + stackSpacing, size_.width(), nameHeight), Qt::AlignCenter | Qt::TextSingleLine,
               "unknown entry");
}

void EntryTileView::paintOverlays(QPainter& p) {
    const QRectF frame(0, 0, size_.width(), size_.height());
    switch (searchRing()) {
    case Ring::strong: paintSearchHighlight(p, frame, true); break;
    case Ring::weak: paintSearchHighlight(p, frame, false); break;
    case Ring::none: break;
    }
    if (!hoverZone_) return;
    switch (*hoverZone_) {
    case DropTargeting::Zone::center: paint::strokeInside(p, frame, 14, paint::accent(), 2); break;
    // Drawn just inside the edge: the tile cannot paint into the gap beside it.
    case DropTargeting::Zone::before: paintInsertionIndicator(p, QRectF(0, 0, 7, size_.height())); break;
    case DropTargeting::Zone::after: paintInsertionIndicator(p, QRectF(size_.width() - 7, 0, 7, size_.height())); break;
    }
}

void paintSearchHighlight(QPainter& p, const QRectF& rect, bool strong) {
    QColor fill = paint::accent();
    fill.setAlphaF(strong ? 0.22f : 0.15f);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(paint::roundedRect(rect, 14), fill);
    p.restore();
    paint::strokeInside(p, rect, 14, paint::accent(), strong ? 3 : 2);
}

void paintInsertionIndicator(QPainter& p, const QRectF& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paint::accent());
    const QRectF inner = rect.adjusted(0, 2, 0, -2);
    const double cx = inner.center().x();
    p.drawEllipse(QRectF(cx - 3.5, inner.top(), 7, 7));
    const QRectF bar(cx - 1.5, inner.top() + 8, 3, std::max(0.0, inner.height() - 8));
    p.drawPath(paint::roundedRect(bar, 1.5));
    p.restore();
}

}  // namespace quorvane
