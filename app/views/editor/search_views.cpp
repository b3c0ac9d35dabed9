#include "app/views/editor/search_views.h"

#include "app/editor/drag_token.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/ui/box_layout.h"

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

// Qt's own blur, exported by Qt Widgets for its drop shadow; the shadow made here is the same.
void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly, int transposed = 0);

namespace quorvane {

namespace {

void focusHit(EditorModel* editor, const tessellon::SearchHit& hit) {
    // The tile jumped to takes the focus, so its keys act at once; an app in a folder is
    // focused by the folder's sheet, which opens for it.
    const auto at = hit.target.location();
    if (at && at->isFolder()) return;
    EntryTileView::focusTile(editor, at ? *at : tessellon::EntryLocation::page(hit.target.index(), 0));
}

}  // namespace

namespace paint = editorpaint;

// ---- field

SearchBar::SearchBar(EditorModel* editor, QWidget* parent)
    : QWidget(parent), editor_(editor), field_(new QLineEdit(this)), clear_(new QToolButton(this)) {
    auto* row = ui::row(this, {}, {.spacing = 6, .margins = QMargins(10, 4, 10, 4)});
    auto* glass = new QLabel(this);
    glass->setPixmap(paint::symbolIcon("magnifyingglass", paint::secondary(), 14).pixmap(14, 14));
    row->addWidget(glass);
    field_->setFrame(false);
    field_->setPlaceholderText("Find app, folder or page");
    field_->setAccessibleName("Find app, folder or page");
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet("QLineEdit { background: transparent; }");
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    clear_->setAutoRaise(true);
    clear_->setIcon(paint::symbolIcon("xmark.circle.fill", paint::secondary(), 14));
    clear_->setFocusPolicy(Qt::NoFocus);
    paint::setPlainToolTip(clear_, "Clear search");
    row->addWidget(clear_);
    setMinimumWidth(200);
    setMaximumWidth(240);
    paint::setPlainToolTip(this,
                           "Find an app, folder or page (Ctrl+F). Matches highlight in place; Return jumps there");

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

void SearchBar::syncFromModel() {
    if (!editor_) return;
    if (field_->text() != editor_->search().query()) field_->setText(editor_->search().query());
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
            // Back to the page shown, not to no focus at all.
            const auto shown = tessellon::EntryLocation::page(editor_->session().currentPage(), 0);
            if (!EntryTileView::focusTile(editor_, shown)) field_->clearFocus();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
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
    update();
}

bool SearchResultRow::selected() const { return editor_ && editor_->search().selectedHitIndex() == index_; }

void SearchResultRow::refreshSelection() {
    if (selected() != paintedSelected_) update();
}

QString SearchResultRow::detail() const {
    const QString where = QString::fromStdString(hit_.locationDescription());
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
    const QRectF body = QRectF(rect()).adjusted(4, 0, -4, 0);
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
               paint::elideMiddle(QString::fromStdString(hit_.name()), nameFont, textWidth));
    const QFont detailFont = paint::captionFont();
    p.setFont(detailFont);
    p.setPen(paintedSelected_ ? paint::primary() : paint::secondary());
    p.drawText(QRectF(textLeft, body.top() + 23, textWidth, 12), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               paint::elideMiddle(detail(), detailFont, textWidth));
}

void SearchResultRow::enterEvent(QEnterEvent*) {
    if (editor_ && editor_->search().selectedHitIndex() != index_) editor_->selectSearchHit(index_);
}

void SearchResultRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // Activating empties the query and rebuilds the list: copy what is needed first.
    QPointer<EditorModel> editor = editor_;
    const auto hit = hit_;
    if (editor) editor->activate(hit);
    if (editor) focusHit(editor, hit);
}

// ---- drop-down

// The drop-down's shadow, drawn together with the drop-down at the fade's opacity: a widget
// carries one graphics effect, and it needs both. The blurred shadow depends only on the
// drop-down's outline, which its rows never reach past, so it is made once per size and
// reused while keys change the rows.
class SearchResultsOverlay::FadingShadow : public QGraphicsDropShadowEffect {
public:
    using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;
    double fade() const { return fade_; }
    // The drop-down's colours changed, and with them the edge the shadow is made from.
    void forgetShadow() { shadow_ = QImage(); }
    void setFade(double fade) {
        fade_ = fade;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        if (fade_ <= 0) return;
        // In device pixels, so the picture is not scaled.
        QPoint at;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
        if (source.isNull()) return;
        if (shadow_.size() != source.size() || shadow_.devicePixelRatio() != source.devicePixelRatio())
            shadow_ = shadowOf(source);
        painter->save();
        painter->setOpacity(painter->opacity() * fade_);
        painter->setWorldTransform(QTransform());
        painter->drawImage(at, shadow_);
        painter->drawPixmap(at, source);
        painter->restore();
    }

private:
    // The source's alpha blurred and filled with the shadow's colour, placed at its offset.
    QImage shadowOf(const QPixmap& source) const {
        QImage moved(source.size(), QImage::Format_ARGB32_Premultiplied);
        moved.setDevicePixelRatio(source.devicePixelRatio());
        moved.fill(0);
        QPainter placing(&moved);
        placing.setCompositionMode(QPainter::CompositionMode_Source);
        placing.drawPixmap(offset(), source);
        placing.end();
        QImage blurred(moved.size(), QImage::Format_ARGB32_Premultiplied);
        blurred.setDevicePixelRatio(source.devicePixelRatio());
        blurred.fill(0);
        QPainter blurring(&blurred);
        qt_blurImage(&blurring, moved, blurRadius(), false, true);
        blurring.end();
        QPainter colouring(&blurred);
        colouring.setCompositionMode(QPainter::CompositionMode_SourceIn);
        colouring.fillRect(blurred.rect(), color());
        colouring.end();
        return blurred;
    }

    double fade_ = 1;
    QImage shadow_;
};

SearchResultsOverlay::SearchResultsOverlay(EditorModel* editor, QWidget* parent)
    : QWidget(parent), editor_(editor), shadow_(new FadingShadow(this)), fading_(new QVariantAnimation(this)),
      column_(ui::column(this, {}, {.spacing = 0, .margins = QMargins(0, 4, 0, 4)})) {
    shadow_->setColor(QColor(0, 0, 0, 46));
    shadow_->setBlurRadius(20);
    shadow_->setOffset(0, 4);
    setGraphicsEffect(shadow_);
    fading_->setDuration(fadeMilliseconds);
    fading_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fading_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { shadow_->setFade(value.toDouble()); });
    connect(fading_, &QVariantAnimation::finished, this, [this] {
        if (!shown_) hide();
    });
    setFixedWidth(340);
    connect(&editor->search(), &EditorSearch::resultChanged, this, &SearchResultsOverlay::rebuild);
    connect(&editor->search(), &EditorSearch::stateChanged, this, [this] {
        for (auto& r : rows_)
            if (r) r->refreshSelection();
    });
    connect(&editor->icons(), &IconStore::memoryChanged, this, [this] {
        for (auto& r : rows_)
            if (r) r->update();
    });
    rebuild();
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

SearchResultsOverlay::~SearchResultsOverlay() { fading_->stop(); }

double SearchResultsOverlay::fade() const { return shadow_->fade(); }

void SearchResultsOverlay::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) shadow_->forgetShadow();
    QWidget::changeEvent(event);
}

void SearchResultsOverlay::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    fading_->stop();
    if (!shown && shadow_->fade() <= 0) {
        hide();
        return;
    }
    if (shown && isHidden()) {
        shadow_->setFade(0);
        show();
    }
    // From wherever a fade that was cut short left it.
    fading_->setStartValue(shadow_->fade());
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
        note_->setText(text);
        note_->setContentsMargins(margins);
        note_->setFont(font);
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

void SearchResultsOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(paint::roundedRect(r, 10), QApplication::palette().color(QPalette::Window));
    paint::strokeInside(p, QRectF(rect()), 10, paint::quaternary(), 1);
}

}  // namespace quorvane
