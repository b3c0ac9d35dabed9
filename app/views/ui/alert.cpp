#include "app/views/ui/alert.h"

#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quorvane::ui {

namespace {

// Below this a window manager cuts even a short title ("Edit refused" read "E…").
constexpr int leastTextWidth = 360;

}  // namespace

QLabel* alertTextLabel(const QMessageBox* box) { return box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); }

QLabel* alertInformativeLabel(const QMessageBox* box) {
    return box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
}

QMessageBox* alert(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                   const QString& informative) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(icon);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    if (!informative.isEmpty()) {
        box->setInformativeText(informative);
        // The box's text format covers only its first label; the second would guess rich text.
        if (QLabel* label = alertInformativeLabel(box)) label->setTextFormat(Qt::PlainText);
    }
    const QScreen* screen = parent ? parent->screen() : box->screen();
    const int room = screen ? screen->availableGeometry().width() * 2 / 3 : leastTextWidth;
    if (QLabel* label = alertTextLabel(box)) label->setMinimumWidth(std::min(leastTextWidth, room));
    return box;
}

}  // namespace quorvane::ui
