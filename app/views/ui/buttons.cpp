/*
 * Builds the push buttons the windows use. Each factory returns a new button that `parent` owns,
 * with autoDefault turned off. linkButton goes through a private QPushButton subclass so that it
 * can paint over the normal drawing, then restyles that subclass into a flat, accent-coloured
 * link.
 */
#include "app/views/ui/buttons.h"

#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"

#include <QPainter>
#include <QPushButton>

namespace quorvane::ui {

namespace {

class LinkButton : public QPushButton {
public:
    LinkButton(const QString& text, const QString& help, QWidget* parent) : QPushButton(text, parent) {
        // Laid out when first shown: the tooltip font is used by nothing on the first window.
        setPlainToolTip(this, help);
    }

protected:
    // Draws the usual button first, then, only while focused, a 1.5 px accent ring with 4 px
    // corners, inset one pixel so the antialiased stroke stays inside the widget.
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(accent(palette()), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

}  // namespace

QPushButton* plainButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    return button;
}

QPushButton* smallButton(const QString& title, const QString& help, QWidget* parent) {
    // Built on plainButton so autoDefault stays off. Only the pixel size of the inherited font
    // changes; family and weight are kept.
    auto* button = plainButton(title, parent);
    QFont f = button->font();
    f.setPixelSize(11);
    button->setFont(f);
    setPlainToolTip(button, help);
    return button;
}

QPushButton* linkButton(const QString& text, const QString& help, QWidget* parent) {
    auto* button = new LinkButton(text, help, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(captionFont());
    button->setAutoDefault(false);
    // The accent comes from the button's own palette and is set for both the window-text and
    // button-text roles, so the label shows it whichever role the style paints with.
    QPalette pal = button->palette();
    const QColor color = accent(pal);
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    button->setPalette(pal);
    return button;
}

}  // namespace quorvane::ui
