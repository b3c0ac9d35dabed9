#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace quorvane::ui {

// A window's least size on a screen whose free area is `available`: `wanted`, cut to what
// the screen offers.
QSize fittedMinimumSize(QSize wanted, const QRect& available);
// `frame` shrunk to the screen (never below `minimum`) and moved so that it lies inside it.
QRect fittedFrame(const QRect& frame, QSize minimum, const QRect& available);

// Keeps a top-level window, with the frame the window manager draws around it, inside its
// screen's free area: its least size shrinks to fit and the window moves and shrinks inside.
// It fits again when the window moves to another screen, when the free area changes, and when
// the frame becomes known, which under a window manager is some time after the first show.
// A dialog whose wrapped text needs more lines than it has room for (a notice that appears
// while it is open) grows as far as the screen allows, rather than cutting a sentence.
// Owned by the window.
class ScreenFit : public QObject {
    Q_OBJECT

public:
    // `least` is the size the window is designed for; by default its minimum size now.
    explicit ScreenFit(QWidget* window, QSize least = QSize());

    void fit();
    // The screen's free area, or empty without a screen.
    QRect available() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void growToText();
    QMargins frame() const;
    QSize decoration() const;

    QWidget* window_;
    QSize least_;
    QSize fittedDecoration_;
    bool following_ = false;
};

// Fits a dialog that the caller is about to show (see ScreenFit).
void keepOnScreen(QWidget* window);

}  // namespace quorvane::ui
