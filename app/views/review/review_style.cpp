#include "app/views/review/review_style.h"

#include "app/views/ui/symbols.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>

namespace quorvane::review {

QFont textFont(TextStyle style, QFont::Weight weight, bool monospaced) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    switch (style) {
    case TextStyle::body: f.setPixelSize(13); break;
    case TextStyle::callout: f.setPixelSize(12); break;
    case TextStyle::caption: f.setPixelSize(10); break;
    case TextStyle::title3: f.setPixelSize(15); break;
    }
    f.setWeight(weight);
    return f;
}

QColor green() { return QColor(0x28, 0xa7, 0x45); }
QColor orange() { return QColor(0xf0, 0x8c, 0x00); }
QColor red() { return QColor(0xe0, 0x2b, 0x2b); }

namespace {

QColor textAt(const QWidget* widget, double alpha) {
    QColor c = (widget ? widget->palette() : QApplication::palette()).color(QPalette::WindowText);
    c.setAlphaF(alpha);
    return c;
}

}  // namespace

QColor secondary(const QWidget* widget) { return textAt(widget, 0.55); }
QColor tertiary(const QWidget* widget) { return textAt(widget, 0.3); }
QColor quaternary(const QWidget* widget) { return textAt(widget, 0.12); }

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

QLabel* plainLabel(const QString& text, const QFont& font, std::optional<QColor> color, bool selectable,
                   QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    if (color) setTextColor(label, *color);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

namespace {

QString themeName(const QString& symbol) {
    static const QHash<QString, QString> names = {
        {"folder", "folder-symbolic"},
        {"wifi", "network-wireless-symbolic"},
        {"cable.connector", "network-wired-symbolic"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"exclamationmark.triangle", "dialog-warning-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"ellipsis.circle", "view-more-symbolic"},
        {"square.grid.2x2", "view-app-grid-symbolic"},
        {"app", "application-x-executable-symbolic"},
        {"iphone.gen3.radiowaves.left.and.right", "phone-symbolic"},
        {"doc.text.magnifyingglass", "edit-find-symbolic"},
    };
    return names.value(symbol);
}

void ensureTheme() {
    static bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        if (!paths.contains("/usr/share/icons")) QIcon::setThemeSearchPaths(paths << "/usr/share/icons");
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName("Adwaita");
        else QIcon::setFallbackThemeName("Adwaita");
        return true;
    }();
    (void)done;
}

bool hasPictogram(const QString& name) {
    return name == "square.stack.3d.up" || name == "tray" || name == "checkmark.circle.trianglebadge.exclamationmark";
}

void drawPictogram(QPainter& p, const QRectF& r, const QString& name, const QColor& color) {
    QPen pen(color, std::max(1.0, r.width() / 12));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box = r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
    if (name == "square.stack.3d.up") {
        const double step = box.height() / 6;
        for (int i = 2; i >= 0; --i) {
            const QRectF layer(box.left(), box.top() + i * step, box.width(), box.height() - 2 * step);
            QPainterPath path;
            path.addRoundedRect(layer.adjusted(i * step / 2, 0, -i * step / 2, 0), 2, 2);
            p.drawPath(path);
        }
    } else if (name == "tray") {
        QPainterPath path;
        path.moveTo(box.left(), box.center().y());
        path.lineTo(box.left() + box.width() * 0.3, box.center().y());
        path.lineTo(box.left() + box.width() * 0.35, box.center().y() + box.height() * 0.15);
        path.lineTo(box.right() - box.width() * 0.35, box.center().y() + box.height() * 0.15);
        path.lineTo(box.right() - box.width() * 0.3, box.center().y());
        path.lineTo(box.right(), box.center().y());
        p.drawPath(path);
        QPainterPath outer;
        outer.addRoundedRect(box.adjusted(0, box.height() * 0.2, 0, 0), 3, 3);
        p.drawPath(outer);
    } else if (name == "checkmark.circle.trianglebadge.exclamationmark") {
        p.drawEllipse(box.adjusted(0, 0, -box.width() * 0.25, -box.height() * 0.25));
        const QRectF c = box.adjusted(0, 0, -box.width() * 0.25, -box.height() * 0.25);
        QPainterPath check;
        check.moveTo(c.left() + c.width() * 0.28, c.center().y());
        check.lineTo(c.left() + c.width() * 0.45, c.bottom() - c.height() * 0.3);
        check.lineTo(c.right() - c.width() * 0.25, c.top() + c.height() * 0.3);
        p.drawPath(check);
        QPainterPath triangle;
        triangle.moveTo(box.right() - box.width() * 0.2, box.bottom() - box.height() * 0.45);
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.right() - box.width() * 0.4, box.bottom());
        triangle.closeSubpath();
        p.setBrush(color);
        p.drawPath(triangle);
    } else {
        // questionmark.square.dashed, and any name without a picture of its own.
        QPen dashed = pen;
        dashed.setDashPattern({2, 2});
        p.setPen(dashed);
        QPainterPath path;
        path.addRoundedRect(box, box.width() * 0.2, box.width() * 0.2);
        p.drawPath(path);
        p.setPen(pen);
        QFont f = p.font();
        f.setPixelSize(std::max(6, int(box.height() * 0.7)));
        p.setFont(f);
        p.drawText(box, Qt::AlignCenter, "?");
    }
}

}  // namespace

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, int pointSize, const QColor& color) {
    ensureTheme();
    const QRectF target(rect.center().x() - pointSize / 2.0, rect.center().y() - pointSize / 2.0, pointSize, pointSize);
    const QString theme = themeName(name);
    const QIcon icon = theme.isEmpty() ? QIcon() : QIcon::fromTheme(theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!icon.isNull()) {
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QPixmap pixmap = icon.pixmap(QSize(pointSize, pointSize), dpr);
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), color);
        tint.end();
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    } else if (ui::Symbols::source(name) != ui::Symbols::Source::fallback && !hasPictogram(name)) {
        // The UI kit knows more symbols than the pictograms here.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = ui::Symbols::pixmap(name, pointSize, color, dpr);
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    } else {
        drawPictogram(painter, target, name, color);
    }
    painter.restore();
}

SymbolView::SymbolView(QString name, int pointSize, QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), color_(color) {
    setProperty("symbol", name_);
    setFixedSize(sizeHint());
}

void SymbolView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSymbol(p, rect(), name_, pointSize_, color_);
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, std::optional<QColor> color,
                         QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const int size = QFontMetrics(font).height();
    symbol_ = new SymbolView(symbol, size, color.value_or(palette().color(QPalette::WindowText)), this);
    label_ = plainLabel(text, font, color, false, this);
    label_->setWordWrap(false);
    row->addWidget(symbol_);
    row->addWidget(label_, 1);
}

TintedBox::TintedBox(QColor color, double opacity, QWidget* parent) : QWidget(parent), tint_(color) {
    tint_.setAlphaF(opacity);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 8, 8, 8);
}

void TintedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, tint_);
}

Disclosure::Disclosure(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent), body_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    toggle_ = new QToolButton(this);
    toggle_->setText(title);
    toggle_->setCheckable(true);
    toggle_->setChecked(false);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setFont(review::textFont(TextStyle::callout, QFont::Medium));
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    column->addWidget(body_);
    body_->setVisible(false);
    QObject::connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
        toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(open);
    });
}

QWidget* unavailableView(const QString& symbol, const QString& title, const QString& description, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setSpacing(8);
    column->addStretch(1);
    auto* picture = new SymbolView(symbol, 32, secondary(view), view);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* heading = plainLabel(title, review::textFont(TextStyle::title3, QFont::DemiBold), std::nullopt, false, view);
    heading->setObjectName("unavailableTitle");
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto* text = plainLabel(description, review::textFont(TextStyle::callout), secondary(view), true, view);
    text->setObjectName("unavailableDescription");
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(1);
    return view;
}

}  // namespace quorvane::review
