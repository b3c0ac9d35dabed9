#include "app/views/editor/search_views.h"

#include "app/core/shown_text.h"

#include "app/editor/drag_token.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_accessibility.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/plain_text.h"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

// Qt's own blur, exported by Qt Widgets for its drop shadow; the shadow made here is the same.
void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly, int transposed = 0);

namespace quorvane {

namespace {

void focusHit(EditorModel* editor, const tessellon::SearchHit& hit) {
    // The tile jumped to takes the focus, so its keys act at once; an app in a folder, in the
    // folder's sheet that has just opened for it on its first app.
    const auto at = hit.target.location();
    EntryTileView::focusTile(editor, at ? *at : tessellon::EntryLocation::page(hit.target.index(), 0));
}

namespace paint = editorpaint;

// A row's texts, elided to its width: rows are repainted for every move of the selection and
// every icon that arrives, mostly with texts already laid out.
QString elided(const QString& text, const QFont& font, double width) {
    struct Key {
        QString text;
        QString font;
        double width;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const { return qHashMulti(0, k.text, k.font, k.width); }
    };
    static std::unordered_map<Key, QString, Hash> known;
    Key key{text, font.key(), width};
    if (auto it = known.find(key); it != known.end()) return it->second;
    // A few screens of rows; beyond that start afresh rather than keep every query's texts.
    if (known.size() >= 512) known.clear();
    QString result = paint::elideMiddle(text, font, width);
    known.emplace(std::move(key), result);
    return result;
}

}  // namespace

// ---- field

SearchBar::SearchBar(EditorModel* editor, QWidget* parent)
    : QWidget(parent), editor_(editor), field_(new QLineEdit(this)), clear_(new QToolButton(this)) {
    auto* row = ui::row(this, {}, {.spacing = 6, .margins = QMargins(10, 4, 10, 4)});
    auto* glass = new QLabel(this);
    glass->setPixmap(paint::symbolIcon("magnifyingglass", paint::secondary(), 14).pixmap(14, 14));
    row->addWidget(glass);
    field_->setFrame(false);
    ui::setPlaceholderText(field_, "Find app, folder or page");
    ui::setAccessibleName(field_, "Find app, folder or page");
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The caret placed once now: Qt tells of the first caret move of an empty field as it is
    // focused, ahead of the focus, and Orca then takes the field as known and never says it.
    field_->setCursorPosition(0);
    field_->setStyleSheet("QLineEdit { background: transparent; }");
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    clear_->setAutoRaise(true);
    clear_->setIcon(paint::symbolIcon("xmark.circle.fill", paint::secondary(), 14));
    clear_->setFocusPolicy(Qt::NoFocus);
    paint::setPlainToolTip(clear_, "Clear search");
    ui::setAccessibleName(clear_, "Clear search");
    row->addWidget(clear_);
    setMinimumWidth(200);
    setMaximumWidth(240);
    paint::setPlainToolTip(this,
                           "Find an app, folder or page (Ctrl+F). Matches highlight in place; Return jumps there");

    // The control the person came from, for Escape to return to; not what the search shows.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now != field_ || !old || isAncestorOf(old) || old->window() != window()) return;
        if (qobject_cast<SearchResultRow*>(old) || qobject_cast<SearchResultsOverlay*>(old)) return;
        before_ = old;
        auto* tile = qobject_cast<EntryTileView*>(old);
        tileBefore_ = tile ? std::optional(tile->location()) : std::nullopt;
    });
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (editor_) editor_->searchFor(text);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (!editor_) return;
        const auto hit = editor_->search().selectedHit();
        editor_->activateSelectedHit();
        if (hit) focusHit(editor_, *hit);
    });
    connect(clear_, &QToolButton::clicked, this, &SearchBar::clearSearch);
    connect(&editor->search(), &EditorSearch::stateChanged, this, &SearchBar::syncFromModel);
    connect(&editor->search(), &EditorSearch::focusRequested, this,
            [this] { field_->setFocus(Qt::ShortcutFocusReason); });
    syncFromModel();
}

// The focus moves as the bar's children go, after the bar itself is gone.
SearchBar::~SearchBar() { QObject::disconnect(focusWatch_); }

void SearchBar::syncFromModel() {
    if (!editor_) return;
    if (field_->text() != editor_->search().query()) ui::setText(field_, editor_->search().query());
    clear_->setVisible(!editor_->search().query().isEmpty());
}

void SearchBar::clearSearch() {
    if (!editor_) return;
    editor_->dismissSearch();
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        // A tile dragged across is no text to search for.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData() && drag->mimeData()->hasFormat(QString::fromLatin1(DragToken::mimeType))) {
            drag->setDropAction(Qt::IgnoreAction);
            drag->ignore();
            return true;
        }
    }
    if (watched == field_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (k != Qt::Key_Up && k != Qt::Key_Down && k != Qt::Key_Escape) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Keep Escape and the arrows from reaching any shortcut (a sheet's Cancel).
            event->accept();
            return true;
        }
        if (!editor_) return true;
        if (k == Qt::Key_Up) {
            editor_->moveSearchSelection(-1, rowLimit);
        } else if (k == Qt::Key_Down) {
            editor_->moveSearchSelection(1, rowLimit);
        } else {
            editor_->dismissSearch();
            returnFocus();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBar::returnFocus() {
    QWidget* before = before_;
    if (before && before->isVisible() && before->isEnabled() && before->window() == field_->window()) {
        before->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A tile rebuilt meanwhile: the one now at its place.
    if (tileBefore_ && EntryTileView::focusTile(editor_, *tileBefore_)) return;
    // Back to the page shown, not to no focus at all.
    const auto shown = tessellon::EntryLocation::page(editor_->session().currentPage(), 0);
    if (!EntryTileView::focusTile(editor_, shown)) field_->clearFocus();
}

void SearchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = paint::quaternary();
    fill.setAlphaF(fill.alphaF() * 0.6f);
    p.fillPath(paint::roundedRect(QRectF(rect()), 8), fill);
}

// ---- row

SearchResultRow::SearchResultRow(EditorModel* editor, tessellon::SearchHit hit, int index, QWidget* parent)
    : QWidget(parent), editor_(editor), hit_(std::move(hit)), index_(index) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void SearchResultRow::setHit(tessellon::SearchHit hit) {
    if (hit_ == hit) return;
    hit_ = std::move(hit);
    repaintBody();
}

void SearchResultRow::repaintBody() { update(bodyRect()); }

QRect SearchResultRow::bodyRect() const { return rect().adjusted(4, 0, -4, 0); }

bool SearchResultRow::selected() const { return editor_ && editor_->search().selectedHitIndex() == index_; }

void SearchResultRow::refreshSelection() {
    if (selected() != paintedSelected_) repaintBody();
}

QString SearchResultRow::detail() const {
    const QString where = shownText(hit_.locationDescription());
    using Kind = tessellon::SearchHit::Target::Kind;
    if (hit_.target.kind() != Kind::folder) return where;
    const auto n = hit_.target.matchingApps();
    if (n <= 0) return where + " \u00B7 folder";
    return where + " \u00B7 folder, " + QString::number(n) + " matching app" + (n == 1 ? "" : "s");
}

QSize SearchResultRow::sizeHint() const { return QSize(340, 40); }

void SearchResultRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(bodyRect());
    paintedSelected_ = selected();
    if (paintedSelected_) {
        QColor fill = paint::accent();
        fill.setAlphaF(0.22f);
        p.fillPath(paint::roundedRect(body, 6), fill);
    }
    const QRectF glyph(body.left() + 10, body.center().y() - 12, 24, 24);
    const auto glyphPath = paint::roundedRect(glyph, 6);
    using Kind = tessellon::SearchHit::Target::Kind;
    std::optional<QImage> image;
    if (hit_.target.kind() == Kind::app && hit_.displayIdentifier && editor_)
        image = editor_->icon(*hit_.displayIdentifier);
    if (image && !image->isNull()) {
        p.save();
        p.setClipPath(glyphPath);
        p.drawImage(glyph, *image);
        p.restore();
    } else {
        p.fillPath(glyphPath, paint::quaternary());
        if (hit_.target.kind() == Kind::folder)
            paint::paintSymbol(p, glyph.adjusted(6, 6, -6, -6), "folder", paint::secondary());
        else if (hit_.target.kind() == Kind::page)
            paint::paintSymbol(p, glyph.adjusted(6, 6, -6, -6), "rectangle.grid.2x2", paint::secondary());
    }
    const double textLeft = glyph.right() + 10;
    const double textWidth = body.right() - 10 - textLeft;
    const QFont nameFont = paint::bodyFont();
    p.setFont(nameFont);
    p.setPen(paint::primary());
    p.drawText(QRectF(textLeft, body.top() + 5, textWidth, 17), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               elided(shownText(hit_.name()), nameFont, textWidth));
    const QFont detailFont = paint::captionFont();
    p.setFont(detailFont);
    p.setPen(paintedSelected_ ? paint::primary() : paint::secondary());
    p.drawText(QRectF(textLeft, body.top() + 23, textWidth, 12), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               elided(detail(), detailFont, textWidth));
}

void SearchResultRow::enterEvent(QEnterEvent*) {
    if (editor_ && editor_->search().selectedHitIndex() != index_) editor_->selectSearchHit(index_);
}

void SearchResultRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    activate();
}

void SearchResultRow::activate() {
    // Activating empties the query and rebuilds the list: copy what is needed first.
    QPointer<EditorModel> editor = editor_;
    const auto hit = hit_;
    if (editor) editor->activate(hit);
    if (editor) focusHit(editor, hit);
}

CentredSearchSlot::CentredSearchSlot(SearchBar* bar, QWidget* parent) : QWidget(parent), bar_(bar) {
    bar_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize CentredSearchSlot::sizeHint() const {
    return bar_->sizeHint().expandedTo(bar_->minimumSize()).boundedTo(bar_->maximumSize());
}

QSize CentredSearchSlot::minimumSizeHint() const { return bar_->minimumSizeHint(); }

void CentredSearchSlot::place() {
    const QSize hint = bar_->sizeHint().expandedTo(bar_->minimumSize()).boundedTo(bar_->maximumSize());
    const QSize size = hint.boundedTo(this->size());
    const int centre = window()->width() / 2 - mapTo(window(), QPoint(0, 0)).x();
    const int x = std::clamp(centre - size.width() / 2, 0, std::max(0, width() - size.width()));
    bar_->setGeometry(QRect(QPoint(x, (height() - size.height()) / 2), size));
}

void CentredSearchSlot::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    place();
}

void CentredSearchSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// ---- drop-down

namespace {

// The shadow, as a drop shadow effect blurred 20 pixels and moved 4 down makes it: it reaches
// this far past the drop-down, in device pixels.
constexpr int shadowBlur = 20;
constexpr QPoint shadowOffset(0, 4);
constexpr QMargins shadowReach(20, 16, 20, 24);
constexpr int cornerRadius = 10;

QColor fillColour() { return QApplication::palette().color(QPalette::Window); }

// The drop-down's rounded fill and edge on transparent, in device pixels.
QImage outlineImage(QSize size, qreal dpr, const QColor& fill, const QColor& edge) {
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    p.fillPath(paint::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius), fill);
    paint::strokeInside(p, rect, cornerRadius, edge, 1);
    return image;
}

// The outline's alpha blurred and filled with the shadow's colour, on a picture reaching
// `shadowReach` past it.
QImage shadowImage(const QImage& outline, qreal dpr) {
    QImage flat = outline;
    flat.setDevicePixelRatio(1);
    QImage moved(flat.size().grownBy(shadowReach), QImage::Format_ARGB32_Premultiplied);
    moved.fill(0);
    QPainter placing(&moved);
    placing.setCompositionMode(QPainter::CompositionMode_Source);
    placing.drawImage(QPoint(shadowReach.left(), shadowReach.top()) + shadowOffset * dpr, flat);
    placing.end();
    // Blurred at the screen's ratio, as the effect blurred its source.
    moved.setDevicePixelRatio(dpr);
    QImage blurred(moved.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.setDevicePixelRatio(dpr);
    blurred.fill(0);
    QPainter blurring(&blurred);
    qt_blurImage(&blurring, moved, shadowBlur, false, true);
    blurring.end();
    QPainter colouring(&blurred);
    colouring.setCompositionMode(QPainter::CompositionMode_SourceIn);
    colouring.fillRect(blurred.rect(), QColor(0, 0, 0, 46));
    colouring.end();
    return blurred;
}

// The pixels (in widget coordinates) the outline fills wholly with its plain fill: there the
// drop-down is opaque and needs nothing beneath it.
QRegion opaqueRegion(const QImage& outline, QSize size, qreal dpr, const QColor& fill) {
    if (fill.alpha() != 255) return {};
    const QRgb plain = fill.rgba();
    // A pixel counts when every device pixel it touches is plain.
    auto span = [dpr](int at, int limit) {
        return std::pair(std::clamp(int(std::floor(at * dpr)), 0, limit),
                         std::clamp(int(std::ceil((at + 1) * dpr)), 0, limit));
    };
    auto plainAt = [&](int x, int y) {
        const auto [x0, x1] = span(x, outline.width());
        const auto [y0, y1] = span(y, outline.height());
        for (int dy = y0; dy < y1; ++dy) {
            const auto* line = reinterpret_cast<const QRgb*>(outline.constScanLine(dy));
            for (int dx = x0; dx < x1; ++dx)
                if (line[dx] != plain) return false;
        }
        return x1 > x0 && y1 > y0;
    };
    // Runs of plain pixels line by line; lines with the same runs make one band.
    std::vector<QRect> rects;
    std::vector<QRect> band;
    auto closeBand = [&] { rects.insert(rects.end(), band.begin(), band.end()); };
    for (int y = 0; y < size.height(); ++y) {
        std::vector<QRect> line;
        for (int x = 0; x < size.width();) {
            if (!plainAt(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < size.width() && plainAt(x, y)) ++x;
            line.emplace_back(start, y, x - start, 1);
        }
        const bool same = !band.empty() && line.size() == band.size() &&
                          std::equal(line.begin(), line.end(), band.begin(), [](const QRect& a, const QRect& b) {
                              return a.left() == b.left() && a.right() == b.right();
                          });
        if (same) {
            for (auto& r : band) r.setBottom(y);
        } else {
            closeBand();
            band = std::move(line);
        }
    }
    closeBand();
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

}  // namespace

struct SearchResultsOverlay::Pictures {
    QSize size;
    qreal dpr = 0;
    QRgb fill = 0;
    QRgb edge = 0;
    QImage outline;
    QImage shadow;
    QRegion opaque;
};

const SearchResultsOverlay::Pictures& SearchResultsOverlay::pictures() const {
    const qreal dpr = devicePixelRatioF();
    const QColor fill = fillColour();
    const QColor edge = paint::quaternary();
    if (pictures_ && pictures_->size == size() && pictures_->dpr == dpr && pictures_->fill == fill.rgba() &&
        pictures_->edge == edge.rgba())
        return *pictures_;
    auto made = std::make_unique<Pictures>();
    made->size = size();
    made->dpr = dpr;
    made->fill = fill.rgba();
    made->edge = edge.rgba();
    made->outline = outlineImage(size(), dpr, fill, edge);
    made->shadow = shadowImage(made->outline, dpr);
    made->opaque = opaqueRegion(made->outline, size(), dpr, fill);
    pictures_ = std::move(made);
    return *pictures_;
}

// Draws the drop-down with its shadow at the fade's opacity while it fades: a widget carries
// one graphics effect, and the fade needs both.
class SearchResultsOverlay::FadingShadow : public QGraphicsDropShadowEffect {
public:
    explicit FadingShadow(SearchResultsOverlay* overlay) : QGraphicsDropShadowEffect(overlay), overlay_(overlay) {
        setColor(QColor(0, 0, 0, 46));
        setBlurRadius(shadowBlur);
        setOffset(shadowOffset);
    }

protected:
    void draw(QPainter* painter) override {
        if (overlay_->fade() <= 0) return;
        // In device pixels, so the picture is not scaled.
        QPoint at;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
        if (source.isNull()) return;
        // Where the whole shadow starts, even when the window's edge cuts the source short.
        const QPoint shadowAt = sourceBoundingRect(Qt::DeviceCoordinates).toAlignedRect().topLeft() -
                                QPoint(shadowReach.left(), shadowReach.top());
        painter->save();
        painter->setOpacity(painter->opacity() * overlay_->fade());
        painter->setWorldTransform(QTransform());
        painter->drawImage(shadowAt, overlay_->pictures().shadow);
        painter->drawPixmap(at, source);
        painter->restore();
    }

private:
    SearchResultsOverlay* overlay_;
};

// Beneath the settled drop-down in its parent: its shadow and its edge, the part of it that is
// not opaque. Clicks pass through it, as they passed through the shadow drawn by the effect.
class SearchResultsOverlay::Backdrop : public QWidget {
public:
    explicit Backdrop(SearchResultsOverlay* overlay) : QWidget(overlay->parentWidget()), overlay_(overlay) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    void place() {
        const qreal dpr = overlay_->devicePixelRatioF();
        auto reach = [dpr](int pixels) { return int(std::ceil(pixels / dpr)); };
        setGeometry(overlay_->geometry().adjusted(-reach(shadowReach.left()), -reach(shadowReach.top()),
                                                  reach(shadowReach.right()), reach(shadowReach.bottom())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& pictures = overlay_->pictures();
        QPainter p(this);
        const QPointF at = QPointF(overlay_->pos() - pos());
        p.drawImage(at - QPointF(shadowReach.left(), shadowReach.top()) / pictures.dpr, pictures.shadow);
        p.drawImage(at, pictures.outline);
    }

private:
    SearchResultsOverlay* overlay_;
};

SearchResultsOverlay::SearchResultsOverlay(EditorModel* editor, QWidget* parent)
    : QWidget(parent), editor_(editor), effect_(new FadingShadow(this)), fading_(new QVariantAnimation(this)),
      column_(ui::column(this, {}, {.spacing = 0, .margins = QMargins(0, 4, 0, 4)})) {
    setGraphicsEffect(effect_);
    // Settled, the mask keeps painting inside the edge; the edge still takes the pointer.
    setAttribute(Qt::WA_MouseNoMask);
    fading_->setDuration(fadeMilliseconds);
    fading_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fading_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFade(value.toDouble()); });
    connect(fading_, &QVariantAnimation::finished, this, [this] {
        if (!shown_) hide();
        else settle();
    });
    setFixedWidth(340);
    installEditorAccessibility();
    connect(&editor->search(), &EditorSearch::resultChanged, this, &SearchResultsOverlay::rebuild);
    // Every query's count is said, also one that finds what the last one found (nothing, from
    // the first letters typed).
    connect(&editor->search(), &EditorSearch::searched, this, &SearchResultsOverlay::speakResult);
    connect(&editor->search(), &EditorSearch::stateChanged, this, [this] {
        for (auto& r : rows_)
            if (r) r->refreshSelection();
        followSelection();
    });
    connect(&editor->icons(), &IconStore::memoryChanged, this, [this] {
        for (auto& r : rows_)
            if (r) r->repaintBody();
    });
    rebuild();
}

SearchResultsOverlay::~SearchResultsOverlay() {
    fading_->stop();
    delete backdrop_;
}

void SearchResultsOverlay::setFade(double fade) {
    fade_ = fade;
    if (effect_) effect_->update();
}

void SearchResultsOverlay::settle() {
    if (settled() || !shown_ || fade_ < 1 || isWindow() || !parentWidget()) return;
    const QRegion opaque = pictures().opaque;
    // An empty mask would mean none at all.
    if (opaque.isEmpty()) return;
    setGraphicsEffect(nullptr);
    effect_ = nullptr;
    if (!backdrop_) backdrop_ = new Backdrop(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMask(opaque);
    backdrop_->place();
    backdrop_->stackUnder(this);
    backdrop_->show();
    update();
}

void SearchResultsOverlay::unsettle() {
    if (!settled()) return;
    if (backdrop_) backdrop_->hide();
    clearMask();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    effect_ = new FadingShadow(this);
    setGraphicsEffect(effect_);
}

void SearchResultsOverlay::refreshSettled() {
    if (!settled()) return;
    const QRegion opaque = pictures().opaque;
    if (opaque.isEmpty()) {
        unsettle();
        return;
    }
    setMask(opaque);
    if (backdrop_) {
        backdrop_->place();
        backdrop_->update();
    }
}

bool SearchResultsOverlay::event(QEvent* event) {
    if (event->type() == QEvent::ZOrderChange && backdrop_) backdrop_->stackUnder(this);
    if (event->type() == QEvent::ParentChange) {
        // The backdrop belongs beside the drop-down: a new parent draws the effect until the next fade.
        unsettle();
        delete backdrop_;
    }
    return QWidget::event(event);
}

void SearchResultsOverlay::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshSettled();
    QWidget::changeEvent(event);
}

void SearchResultsOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (settled() && backdrop_) backdrop_->show();
}

void SearchResultsOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (backdrop_) backdrop_->hide();
}

void SearchResultsOverlay::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (settled() && backdrop_) backdrop_->place();
}

void SearchResultsOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshSettled();
}

void SearchResultsOverlay::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    fading_->stop();
    if (!shown && fade_ <= 0) {
        hide();
        return;
    }
    unsettle();
    if (shown && isHidden()) {
        setFade(0);
        show();
    }
    // From wherever a fade that was cut short left it.
    fading_->setStartValue(fade_);
    fading_->setEndValue(shown ? 1.0 : 0.0);
    fading_->start();
}

std::vector<SearchResultRow*> SearchResultsOverlay::rows() const {
    std::vector<SearchResultRow*> out;
    for (std::size_t i = 0; i < shownRows_ && i < rows_.size(); ++i)
        if (rows_[i]) out.push_back(rows_[i]);
    return out;
}

QString SearchResultsOverlay::noteText() const { return note_ && !note_->isHidden() ? note_->text() : QString(); }

void SearchResultsOverlay::rebuild() {
    if (!editor_) return;
    const auto& result = editor_->search().result();
    const auto& hits = result.hits;
    const std::size_t shown = std::min<std::size_t>(hits.size(), SearchBar::rowLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i == rows_.size()) {
            auto* row = new SearchResultRow(editor_, hits[i], int(i), this);
            row->setFixedHeight(40);
            column_->insertWidget(int(i), row);
            rows_.emplace_back(row);
        } else {
            rows_[i]->setHit(hits[i]);
        }
        // Shown now, not later: the drop-down takes its height from its rows at once.
        rows_[i]->show();
    }
    for (std::size_t i = shown; i < rows_.size(); ++i) rows_[i]->hide();
    shownRows_ = shown;
    auto showNote = [this](const QString& text, const QMargins& margins, const QFont& font) {
        if (!note_) {
            note_ = new QLabel(this);
            note_->setTextFormat(Qt::PlainText);
            QPalette pal = note_->palette();
            pal.setColor(QPalette::WindowText, paint::secondary());
            note_->setPalette(pal);
            column_->addWidget(note_);
        }
        ui::setText(note_, text);
        note_->setContentsMargins(margins);
        note_->setFont(font);
        // One line, as tall for every count: held at that size, a new count lays nothing out
        // again. Measured afresh when the font, the margins or any other character changes.
        QString shape = text;
        std::replace_if(
            shape.begin(), shape.end(), [](QChar c) { return c >= u'1' && c <= u'9'; }, u'0');
        shape += font.key() + QString::number(margins.top()) + u' ' + QString::number(margins.bottom());
        if (shape != noteShape_) {
            note_->setMinimumSize(0, 0);
            note_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            note_->setFixedSize(width(), note_->sizeHint().height());
            noteShape_ = std::move(shape);
        }
        note_->show();
    };
    if (shown == 0) {
        showNote("No matches", QMargins(12, 8, 12, 8), paint::bodyFont());
    } else if (result.hitCount > shown) {
        showNote(QString::number(result.hitCount - shown) + QStringLiteral(" more\u2026 keep typing to narrow"),
                 QMargins(12, 6, 12, 6), paint::captionFont());
    } else if (note_) {
        note_->hide();
    }
    column_->activate();
    resize(340, column_->sizeHint().height());
}

void SearchResultsOverlay::speakResult() {
    if (!QAccessible::isActive() || !editor_) return;
    const auto& search = editor_->search();
    selectionQuery_ = search.query();
    selectionIndex_ = search.selectedHitIndex();
    if (search.query().trimmed().isEmpty()) {
        spokenSelection_ = {QString(), -1};
        return;
    }
    QAccessibleEvent changed(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&changed);
    // The count of the text typed last, once typing pauses (a count the person typed past is
    // not said, and one that stays is not said again), then the hit the result selected, as
    // Down would say it.
    ui::announce(this, matchCountText(search.result().hitCount), [this] { speakSelection(); });
}

void SearchResultsOverlay::followSelection() {
    if (!QAccessible::isActive() || !editor_) return;
    const auto& search = editor_->search();
    if (search.query() != selectionQuery_) return;  // a new result: its count is said instead
    if (search.selectedHitIndex() == selectionIndex_) return;
    selectionIndex_ = search.selectedHitIndex();
    speakSelection();
}

void SearchResultsOverlay::speakSelection() {
    if (!editor_) return;
    const auto& search = editor_->search();
    const int index = search.selectedHitIndex();
    // Up or Down has said it already.
    if (search.query() == spokenSelection_.first && index == spokenSelection_.second) return;
    // The field keeps the keyboard; the row its Up and Down reached is where a screen reader is.
    const auto shown = rows();
    if (index < 0 || index >= int(shown.size()) || !isVisible()) return;
    if (!qobject_cast<QLineEdit*>(QApplication::focusWidget())) return;
    spokenSelection_ = {search.query(), index};
    QAccessibleEvent focus(shown[std::size_t(index)], QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void SearchResultsOverlay::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!settled()) {
        p.drawImage(QPointF(0, 0), pictures().outline);
        return;
    }
    // The mask keeps this to the plain inside; the backdrop draws the edge.
    p.fillRect(event->rect(), fillColour());
    // Moved to a screen of another pixel ratio, the inside is found again.
    if (pictures().opaque != mask())
        QMetaObject::invokeMethod(this, &SearchResultsOverlay::refreshSettled, Qt::QueuedConnection);
}

}  // namespace quorvane
