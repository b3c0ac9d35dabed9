/*
 * Turns symbol names into tinted pixmaps and icons, each rendered once and cached. A name in the
 * theme table is looked for first as an Adwaita SVG file when the app chose that theme itself,
 * then through Qt's theme lookup. Otherwise, or when both fail, it is painted from the pictogram
 * table on a 16 × 16 grid, with a magenta dashed square for unknown names. Symbols::pixmap keys
 * its never-pruned cache by name, side, tint and ratio, and the icon engine draws through it.
 * installIconTheme runs before any lookup, and while holdTheme is in force, icons of themed names
 * paint nothing until releaseTheme repaints every window.
 */
#include "app/views/ui/symbols.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>
#include <functional>

namespace quorvane::ui {

namespace {

// Maps a symbol name to a theme icon name; several names share one icon, and themeName gives an
// empty string for any name not listed.
const QHash<QString, QString>& themeNames() {
    static const QHash<QString, QString> names = {
        {"chevron.left", "go-previous-symbolic"},
        {"chevron.right", "go-next-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"xmark.circle.fill", "edit-clear-symbolic"},
        {"folder", "folder-symbolic"},
        {"wifi", "network-wireless-symbolic"},
        {"wifi.slash", "network-wireless-offline-symbolic"},
        {"wifi.exclamationmark", "network-wireless-no-route-symbolic"},
        {"cable.connector", "network-wired-symbolic"},
        {"eject", "media-eject-symbolic"},
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
        {"arrow.uturn.backward.circle", "edit-undo-symbolic"},
        {"rotate.right", "object-rotate-right-symbolic"},
        {"clock.arrow.circlepath", "document-open-recent-symbolic"},
        {"doc.on.doc", "edit-copy-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"exclamationmark.triangle", "dialog-warning-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"questionmark.circle", "dialog-question-symbolic"},
        {"questionmark", "dialog-question-symbolic"},
        {"terminal", "utilities-terminal-symbolic"},
        {"ellipsis.circle", "view-more-symbolic"},
        {"square.grid.2x2", "view-app-grid-symbolic"},
        {"square.grid.2x2.fill", "view-app-grid-symbolic"},
        {"rectangle.grid.2x2", "view-app-grid-symbolic"},
        {"app", "application-x-executable-symbolic"},
        {"iphone.gen3.radiowaves.left.and.right", "phone-symbolic"},
        {"doc.text.magnifyingglass", "edit-find-symbolic"},
    };
    return names;
}

// Pictograms drawn on a 16 × 16 grid with the pen colour given.
using Painter = std::function<void(QPainter&, const QColor&)>;

// Round caps and joins keep the short strokes of a 16-unit pictogram from ending square.
QPen strokePen(const QColor& color, qreal width = 1.4, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(color, width, style, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

void drawDashedSquare(QPainter& p, const QColor& c) {
    QPen pen = strokePen(c, 1.2);
    // Qt measures dash patterns in pen widths: dashes of 2 and gaps of 1.6 widths.
    pen.setDashPattern({2, 1.6});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 3, 3);
}

void drawQuestion(QPainter& p, const QColor& c, QRectF box) {
    QFont f = QApplication::font();
    // The glyph is 80% of the box: a 12-unit box gives 9.6, truncated to a 9-unit font, before the
    // painter's scale.
    f.setPixelSize(static_cast<int>(box.height() * 0.8));
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
}

void drawTray(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // The tray's outline, then a second open subpath for its rim, dipping from 9 down to 11 in the
    // middle.
    path.moveTo(1.5, 9);
    path.lineTo(4, 2.5);
    path.lineTo(12, 2.5);
    path.lineTo(14.5, 9);
    path.lineTo(14.5, 13.5);
    path.lineTo(1.5, 13.5);
    path.closeSubpath();
    path.moveTo(1.5, 9);
    path.lineTo(5.5, 9);
    path.lineTo(6.5, 11);
    path.lineTo(9.5, 11);
    path.lineTo(10.5, 9);
    path.lineTo(14.5, 9);
    p.drawPath(path);
}

void drawSparkles(QPainter& p, const QColor& c) {
    // Each star is four quadratic curves pulled toward its centre, from top to right, bottom, left
    // and back, giving a concave four-pointed sparkle of radius r.
    auto star = [&](QPointF centre, qreal r) {
        QPainterPath s;
        s.moveTo(centre + QPointF(0, -r));
        s.quadTo(centre, centre + QPointF(r, 0));
        s.quadTo(centre, centre + QPointF(0, r));
        s.quadTo(centre, centre + QPointF(-r, 0));
        s.quadTo(centre, centre + QPointF(0, -r));
        p.drawPath(s);
    };
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    star(QPointF(6.5, 9), 5.5);
    star(QPointF(12.5, 3.5), 3);
    star(QPointF(12.5, 12.5), 2.2);
}

void drawCheckedWithWarning(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree: the arc starts at 30° and runs 300°, leaving a 60°
    // gap on the right, next to the triangle.
    p.drawArc(QRectF(1.5, 1.5, 11, 11), 30 * 16, 300 * 16);
    QPainterPath check;
    check.moveTo(4.5, 7);
    check.lineTo(6.5, 9);
    check.lineTo(9.5, 5);
    p.drawPath(check);
    QPainterPath tri;
    tri.moveTo(12, 8.5);
    tri.lineTo(15.5, 15);
    tri.lineTo(8.5, 15);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(tri);
}

// The history of writes: a clock with a check badge, apart from the snapshots' plain clock
// also when a toolbar shows symbols without their labels.
void drawClockWithCheck(QPainter& p, const QColor& c) {
    // As heavy as the theme's clock beside it.
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7, 7), 5.6, 5.6);
    p.drawLine(QPointF(7, 7), QPointF(7, 3.8));
    p.drawLine(QPointF(7, 7), QPointF(9.2, 8.2));
    // The badge is cut out of the clock, then drawn with its check cut out of it.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Clearing a circle 0.8 wider than the badge leaves a transparent ring between the badge and
    // the clock.
    p.drawEllipse(QPointF(12, 12), 4.4, 4.4);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // In Clear mode the pen's colour does not matter: the stroke erases the badge beneath, leaving
    // the check transparent.
    p.setPen(strokePen(Qt::black, 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(10.3, 12.1);
    check.lineTo(11.5, 13.3);
    check.lineTo(13.7, 10.8);
    p.drawPath(check);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Pictograms for names the theme table lacks, keyed by the same symbol names; paintDrawn draws
// from it and source consults it.
const QHash<QString, Painter>& drawnSymbols() {
    static const QHash<QString, Painter> drawn = {
        {"app.dashed", [](QPainter& p, const QColor& c) { drawDashedSquare(p, c); }},
        {"questionmark.square.dashed",
         [](QPainter& p, const QColor& c) {
             drawDashedSquare(p, c);
             drawQuestion(p, c, QRectF(2, 2, 12, 12));
         }},
        {"square.stack",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c));
             p.setBrush(Qt::NoBrush);
             // The back square is only outlined and the front one filled, so the front covers the
             // back's lower left.
             p.drawRoundedRect(QRectF(4.5, 1.5, 10, 10), 2.5, 2.5);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(1.5, 4.5, 10, 10), 2.5, 2.5);
         }},
        {"square.stack.3d.up",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(4, 1.5, 8, 3), 1.2, 1.2);
             p.drawRoundedRect(QRectF(2.5, 4.5, 11, 3.5), 1.5, 1.5);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(1.5, 8.5, 13, 6), 2, 2);
         }},
        {"tray", drawTray},
        {"sparkles", drawSparkles},
        {"macwindow",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             p.drawLine(QPointF(1.5, 5.5), QPointF(14.5, 5.5));
         }},
        {"iphone.slash",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(4.5, 1.5, 7, 13), 1.8, 1.8);
             p.drawLine(QPointF(7, 3.2), QPointF(9, 3.2));
             // The slash runs corner to corner across the grid, over the phone outline.
             p.drawLine(QPointF(2, 2), QPointF(14, 14));
         }},
        {"arrow.up.forward.app",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
             p.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 5.5));
             p.drawLine(QPointF(6.5, 5.5), QPointF(10.5, 5.5));
             p.drawLine(QPointF(10.5, 5.5), QPointF(10.5, 9.5));
         }},
        {"checkmark.circle.trianglebadge.exclamationmark", drawCheckedWithWarning},
        {"clock.badge.checkmark", drawClockWithCheck},
    };
    return drawn;
}

// Ignores the tint: the fallback is magenta whatever colour the caller asked for.
void drawFallback(QPainter& p, const QColor&) {
    // Loud on purpose: a missing symbol must be noticed in review.
    const QColor magenta(0xd0, 0x20, 0xa0);
    QPen pen = strokePen(magenta, 1.2);
    pen.setDashPattern({2, 1.6});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    drawQuestion(p, magenta, QRectF(1.5, 1.5, 13, 13));
}

// Keeps the source's alpha and replaces its colour, since SourceIn paints the tint only where the
// pixmap is opaque. The fill is in device-independent pixels: a 32-pixel pixmap at ratio 2 is
// filled over 16 × 16.
QPixmap tinted(QPixmap source, const QColor& tint) {
    if (source.isNull()) return source;
    QPainter p(&source);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(source.size()) / source.devicePixelRatio()), tint);
    return source;
}

// An invalid colour, such as a default QColor, stands for the palette's window text.
QColor resolvedTint(const QColor& tint) {
    return tint.isValid() ? tint : QApplication::palette().color(QPalette::WindowText);
}

QPixmap paintDrawn(const QString& name, int side, const QColor& tint, qreal dpr) {
    // side × dpr device pixels that report side logical pixels: side 16 at ratio 1.5 is 24 × 24
    // pixels.
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit grid onto the side: at side 24 each grid unit is 1.5 logical pixels.
    p.scale(side / 16.0, side / 16.0);
    const auto& drawn = drawnSymbols();
    if (auto it = drawn.find(name); it != drawn.end()) {
        it.value()(p, tint);
    } else {
        drawFallback(p, tint);
    }
    return pixmap;
}

// Counts renderSymbol calls, that is, cache misses; renderCount reports it.
quint64 symbolRenders = 0;
// Set by holdTheme; while true, icons of themed names draw nothing.
bool themeHeld = false;
// Set while the theme is the one named here because the desktop named none of its own.
bool ownTheme = false;

// Where our own theme keeps a themed name: each one used here is a single scalable picture of
// one context, which is what the theme's lookup would find. Finding it directly spares that
// lookup reading the theme's index (about 30 M instructions at start-up). Empty when it is not
// there, or when the theme is the desktop's: then the theme's lookup decides.
QString ownThemeFile(const QString& theme) {
    if (!ownTheme) return {};
    static const char* const contexts[] = {"actions", "status", "devices", "places", "emblems", "mimetypes", "legacy"};
    // Each search path is tried with each context in turn, and the first file that exists wins, so
    // root/Adwaita/scalable/actions/go-next-symbolic.svg is found before the status folder is
    // tried.
    for (const QString& root : QIcon::themeSearchPaths())
        for (const char* context : contexts) {
            const QString file = root + QStringLiteral("/Adwaita/scalable/") + QLatin1String(context) +
                                 QLatin1Char('/') + theme + QStringLiteral(".svg");
            if (QFile::exists(file)) return file;
        }
    return {};
}

// A theme file drawn as the theme's icon engine draws it (kept to its proportions, in the
// square's top left), without looking the engine up among the plugins.
QPixmap renderSvg(const QString& file, int side, qreal dpr) {
    QSvgRenderer renderer(file);
    // Each early return gives a null pixmap, which renderSymbol takes as a miss before trying the
    // theme's lookup.
    if (!renderer.isValid()) return {};
    QSize size = renderer.defaultSize();
    if (size.isEmpty()) return {};
    // The default size is scaled to fit the square in device pixels, keeping its proportions: a 16
    // × 12 picture at side 24 and ratio 2 becomes 48 × 36, not padded to a square.
    size.scale(QSize(side, side) * dpr, Qt::KeepAspectRatio);
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    QPixmap pm = QPixmap::fromImage(std::move(image));
    pm.setDevicePixelRatio(dpr);
    return pm;
}

// One symbol at one size, scale and tint: the theme's icon rendered at exactly that size
// and tinted, or the pictogram drawn.
QPixmap renderSymbol(const QString& name, int side, const QColor& tint, qreal dpr) {
    ++symbolRenders;
    // A name with no theme entry goes straight to the pictograms.
    const QString theme = Symbols::themeName(name);
    if (!theme.isEmpty()) {
        // Our own theme's file comes first; when it is missing or fails to render, the theme's
        // lookup is tried.
        const QString file = ownThemeFile(theme);
        if (!file.isEmpty()) {
            QPixmap pm = renderSvg(file, side, dpr);
            if (!pm.isNull()) return tinted(pm, tint);
        }
        const QIcon themed = QIcon::fromTheme(theme);
        if (!themed.isNull()) {
            // The engine may give a smaller pixmap than asked when the theme has no such size; it
            // is tinted and returned as it is.
            QPixmap pm = themed.pixmap(QSize(side, side), dpr);
            if (!pm.isNull()) return tinted(pm, tint);
        }
    }
    // Reached when the name has no theme entry or neither themed route gave a pixmap; paintDrawn
    // falls back to the magenta square.
    return paintDrawn(name, side, tint, dpr);
}

// Every size and mode asked for comes from the symbol cache, so each is rendered once.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor tint) : name_(std::move(name)), tint_(std::move(tint)) {}
    // Draws the cached pixmap into a square of the smaller side at the rect's top left, at the
    // device's ratio: a 40 × 24 rect takes a 24 × 24 symbol at its left.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        if (held()) return;
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        painter->drawPixmap(QRect(rect.topLeft(), QSize(side, side)), Symbols::pixmap(name_, side, color(mode), dpr));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (held()) {
            QPixmap blank(size);
            blank.fill(Qt::transparent);
            return blank;
        }
        // A square request comes straight from the cache; any other size is painted through paint
        // into a transparent pixmap, so the symbol fills its top-left square.
        if (size.width() == size.height()) return Symbols::pixmap(name_, size.width(), color(mode));
        QPixmap out(size);
        out.fill(Qt::transparent);
        QPainter p(&out);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return out;
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, tint_); }
    QString key() const override { return QStringLiteral("quorvane-symbol"); }

private:
    // Only themed names are held; pictograms need no theme and still draw.
    bool held() const { return themeHeld && !Symbols::themeName(name_).isEmpty(); }
    QColor color(QIcon::Mode mode) const {
        QColor c = tint_;
        // Disabled icons keep 40% of the tint's alpha: an opaque tint becomes alpha 0.4.
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.4f);
        return c;
    }

    QString name_;
    QColor tint_;
};

}  // namespace

void Symbols::installIconTheme() {
    // Runs once per process, so every entry point can call it first.
    static bool done = false;
    if (done) return;
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    // /usr/share/icons is added when Qt's search paths lack it, so Adwaita can be found there.
    if (!paths.contains(QStringLiteral("/usr/share/icons"))) {
        paths << QStringLiteral("/usr/share/icons");
        QIcon::setThemeSearchPaths(paths);
    }
    // An empty theme name disables even the fallback, so name one; a desktop's own theme wins.
    // Without a desktop Qt names "hicolor", the base every theme inherits: no theme of its own.
    if (const QString named = QIcon::themeName(); named.isEmpty() || named == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        ownTheme = true;
    } else {
        // The desktop's theme stays in charge, with Adwaita only for names it lacks; ownTheme
        // stays false, so no file is looked up directly.
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }
}

void Symbols::holdTheme() { themeHeld = true; }

// Installs the theme first, so the answer reflects the theme chosen: true when the desktop named
// its own.
bool Symbols::lookupReadsThemeIndex() {
    installIconTheme();
    return !ownTheme;
}

// Repaints every top-level window so that icons held blank draw their themed pictures.
void Symbols::releaseTheme() {
    if (!themeHeld) return;
    themeHeld = false;
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

QString Symbols::themeName(const QString& name) { return themeNames().value(name); }

// Consults the tables only: a listed theme name counts as theme even when its icon fails to load
// and it is drawn instead.
Symbols::Source Symbols::source(const QString& name) {
    if (themeNames().contains(name)) return Source::theme;
    if (drawnSymbols().contains(name)) return Source::drawn;
    return Source::fallback;
}

// The tint is resolved here, so an icon made with the default tint keeps the palette colour of
// that moment.
QIcon Symbols::icon(const QString& name, const QColor& tint) {
    installIconTheme();
    return QIcon(new SymbolIconEngine(name, resolvedTint(tint)));
}

QPixmap Symbols::pixmap(const QString& name, int side, const QColor& tint, qreal dpr) {
    installIconTheme();
    // A handful of names, sizes and tints in all: the cache is never pruned.
    static QHash<QString, QPixmap> cache;
    // The tint is resolved before keying, so an invalid tint and an explicit window-text tint
    // share one entry.
    const QColor color = resolvedTint(tint);
    // For name "tray", side 16 and ratio 2 the key is "tray|16|", the hex 64-bit colour, then
    // "|2"; tints that differ only in alpha are separate entries.
    const QString key = name + QLatin1Char('|') + QString::number(side) + QLatin1Char('|') +
                        QString::number(color.rgba64(), 16) + QLatin1Char('|') + QString::number(dpr);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return it.value();
    const QPixmap rendered = renderSymbol(name, side, color, dpr);
    cache.insert(key, rendered);
    return rendered;
}

quint64 Symbols::renderCount() { return symbolRenders; }

}  // namespace quorvane::ui
