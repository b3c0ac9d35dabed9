#include "app/views/ui/screen_fit.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace quorvane::ui {

QSize fittedMinimumSize(QSize wanted, const QRect& available) {
    if (available.isEmpty()) return wanted;
    return wanted.boundedTo(available.size());
}

QRect fittedFrame(const QRect& frame, QSize minimum, const QRect& available) {
    QRect fitted(frame.topLeft(), frame.size().expandedTo(minimum));
    if (available.isEmpty()) return fitted;
    fitted.setSize(fitted.size().boundedTo(available.size().expandedTo(minimum)));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(),
                               std::max(available.left(), available.right() - fitted.width() + 1)));
    fitted.moveTop(
        std::clamp(fitted.top(), available.top(), std::max(available.top(), available.bottom() - fitted.height() + 1)));
    return fitted;
}

ScreenFit::ScreenFit(QWidget* window, QSize least)
    : QObject(window), window_(window), least_(least.isValid() ? least : window->minimumSize()) {
    window_->setMinimumSize(fittedMinimumSize(least_, available()));
    window_->installEventFilter(this);
}

QRect ScreenFit::available() const {
    const QScreen* s = window_->screen();
    return s ? s->availableGeometry() : QRect();
}

QMargins ScreenFit::frame() const {
    // The native window's margins, read afresh once the manager announces its frame: the
    // widget's own frame geometry changes only with the next move or resize, and the
    // announcement may come after the last one. A widget without a native window has no frame.
    const QWindow* handle = window_->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

QSize ScreenFit::decoration() const {
    const QMargins m = frame();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

void ScreenFit::fit() {
    const QRect free = available();
    const QMargins margins = frame();
    const QSize edges = decoration();
    fittedDecoration_ = edges;
    const QRect inner =
        free.isEmpty() ? free : free.adjusted(0, 0, -std::max(0, edges.width()), -std::max(0, edges.height()));
    window_->setMinimumSize(fittedMinimumSize(least_, inner));
    // Placed by its frame's corner, so the frame's top and left edges stay on the screen too.
    const QPoint offset(margins.left(), margins.top());
    const QRect client = window_->geometry().translated(-offset);
    const QRect fitted = fittedFrame(client, window_->minimumSize(), inner);
    if (fitted != client) window_->setGeometry(fitted.translated(offset));
}

void ScreenFit::growToText() {
    // A top-level layout squeezes every item, wrapped labels too, when the window is shorter
    // than their height at its width; Qt never makes a window taller for that.
    QLayout* layout = window_->layout();
    if (!layout || !layout->hasHeightForWidth()) return;
    const int needed = layout->totalHeightForWidth(window_->width());
    if (needed <= window_->height()) return;
    const QRect free = available();
    const int room = free.isEmpty() ? needed : free.height() - std::max(0, decoration().height());
    const int height = std::min(needed, std::max(room, window_->height()));
    if (height <= window_->height()) return;
    window_->resize(window_->width(), height);
    fit();
}

void ScreenFit::follow() {
    if (following_) return;
    following_ = true;
    if (QWindow* handle = window_->windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* now) {
            fit();
            if (now) connect(now, &QScreen::availableGeometryChanged, this, &ScreenFit::fit, Qt::UniqueConnection);
        });
    }
    if (QScreen* now = window_->screen())
        connect(now, &QScreen::availableGeometryChanged, this, &ScreenFit::fit, Qt::UniqueConnection);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::Polish:
        // A window already given its size is fitted before its first layout when its frame is
        // known by then, rather than laid out at one size and again at another on showing. One
        // that Qt sizes to its contents on showing is fitted once that size is known.
        if (window_->windowHandle() && !window_->isVisible() && window_->testAttribute(Qt::WA_Resized)) fit();
        break;
    case QEvent::Show:
        follow();
        fit();
        break;
    case QEvent::LayoutRequest:
        if (window_->isVisible() && qobject_cast<QDialog*>(window_)) growToText();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        // A window manager adds its frame after the first show (reparenting moves the window);
        // it has announced the frame by the time it activates the window.
        if (window_->isVisible() && decoration() != fittedDecoration_) fit();
        break;
    default: break;
    }
    return false;
}

void keepOnScreen(QWidget* window) { new ScreenFit(window); }

}  // namespace quorvane::ui
