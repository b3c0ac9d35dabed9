#pragma once

// The highlight of a widget that takes a dragged entry as a whole (a page tab, the add-page
// tab, the folder sheet's drop zone): on while a drag carrying an entry's token hovers over it.

#include <QString>

#include <optional>

class QDragEnterEvent;
class QDropEvent;
class QWidget;

namespace quorvane {

class DropHighlight {
public:
    explicit DropHighlight(QWidget* owner) : owner_(owner) {}
    bool on() const { return on_; }

    // Takes the drag (and lights up) only when it carries a token.
    void enter(QDragEnterEvent* event);
    void leave();
    // Ends the highlight; the dragged token, or nothing (the drop ignored) when the drag
    // carries none or the target cannot take one now.
    std::optional<QString> dropToken(QDropEvent* event, bool ready);
    // Reports the outcome to the drag: a move when taken. Touches only the event, so the
    // target may be gone by then.
    static void settle(QDropEvent* event, bool taken);

private:
    void set(bool on);

    QWidget* owner_;
    bool on_ = false;
};

}  // namespace quorvane
