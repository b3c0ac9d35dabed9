#include "app/views/ui/app_style.h"

#include "app/views/ui/colors.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

#include <functional>
#include <optional>

namespace quorvane::ui {

namespace {

// An icon that `make` makes the first time it is drawn, measured or asked about.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        made().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return made().availableSizes(mode, state);
    }
    QString iconName() override { return made().name(); }
    bool isNull() override { return made().isNull(); }
    QString key() const override { return QStringLiteral("quorvane-deferred"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }
    void virtual_hook(int id, void* data) override {
        if (id != QIconEngine::ScaledPixmapHook) return QIconEngine::virtual_hook(id, data);
        auto& request = *static_cast<ScaledPixmapArgument*>(data);
        request.pixmap = made().pixmap(request.size / request.scale, request.scale, request.mode, request.state);
    }

private:
    DeferredIconEngine(const DeferredIconEngine&) = default;

    const QIcon& made() {
        if (!icon_) icon_ = make_();
        return *icon_;
    }

    std::function<QIcon()> make_;
    std::optional<QIcon> icon_;
};

class DeferredIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void polish(QPalette& palette) override {
        QProxyStyle::polish(palette);
        readablePlaceholders(palette);
    }
    using QProxyStyle::polish;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // Alt alone does not take the keyboard into the menu bar (F10 and the menus' letters
        // do): when a screen reader answers late, a key pressed with Alt can be lost, and the
        // menu bar then took the keys the tile was given.
        if (hint == SH_MenuBar_AltKeyNavigation) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        if (option || (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton))
            return QProxyStyle::standardIcon(which, option, widget);
        // Without an option the style takes the direction of the moment it is asked.
        QStyleOption asked;
        asked.direction = QGuiApplication::layoutDirection();
        QPointer<QStyle> base = baseStyle();
        QPointer<const QWidget> from = widget;
        return QIcon(new DeferredIconEngine(
            [which, base, from, asked] { return base ? base->standardIcon(which, &asked, from.data()) : QIcon(); }));
    }
};

}  // namespace

QStyle* deferredIconStyle(QStyle* base) { return new DeferredIconStyle(base); }

void readablePlaceholders(QPalette& palette) {
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        // Fusion's placeholder is the text at half strength: 3.7:1 on a field's grey fill.
        palette.setColor(group, QPalette::PlaceholderText, withOpacity(palette.color(group, QPalette::Text), 0.6));
    }
}

void installAppStyle() {
    if (dynamic_cast<DeferredIconStyle*>(QApplication::style())) return;
    QApplication::setStyle(deferredIconStyle(QApplication::style()));
}

}  // namespace quorvane::ui
