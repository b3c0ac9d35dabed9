#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quorvane::ui {

// The system symbols the windows name, resolved to an Adwaita icon where one fits and to a
// drawn pictogram otherwise. An unknown name draws a visible stand-in, never nothing.
class Symbols {
public:
    enum class Source { theme, drawn, fallback };

    // `tint` colours the symbol (symbolic theme icons are dark grey); invalid: the
    // palette's text colour. Each name, side, scale and tint is rendered once and kept;
    // the icon renders nothing until a size is asked of it, then takes it from the same store.
    static QIcon icon(const QString& name, const QColor& tint = QColor());
    static QPixmap pixmap(const QString& name, int side, const QColor& tint = QColor(), qreal dpr = 1.0);
    // How many symbol pictures have been rendered in this process.
    static quint64 renderCount();
    // The freedesktop icon name a symbol maps to; empty when it is drawn.
    static QString themeName(const QString& name);
    static Source source(const QString& name);
    // Adds the system icon folder to the search path and picks Adwaita when no theme is set
    // (as a fallback otherwise). Idempotent; icon() calls it.
    static void installIconTheme();
    // Until releaseTheme(), icon() draws nothing for a symbol that comes from the theme: the
    // first lookup reads the theme's index, which a first window should not wait for.
    // releaseTheme() repaints every window.
    static void holdTheme();
    static void releaseTheme();
    // True when a theme lookup reads the theme's index: not for our own theme, whose symbols
    // are found without it, so there is nothing to hold the first window back from.
    static bool lookupReadsThemeIndex();
};

}  // namespace quorvane::ui
