/*
 * Registers one shot of every named symbol the kit draws, each rendered at 24 px beside its name,
 * and fails when any name renders without a visible pixel. The window lives in a file-level
 * pointer until the next run or the cleanup drops it.
 */
#include "shots.h"

#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/grid_layout.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbols.h"

#include <QLabel>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<QWidget> window;

// Returns true at the first pixel with non-zero alpha; a fully transparent image counts as blank.
bool drawsSomething(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0) return true;
    return false;
}

const quorvane::screens::Cleanup dropWindow([] { window.reset(); });

// Every symbol name the windows use, with its source: a reviewer's check of the kit.
QUORVANE_SHOT("ui-symbols") {
    window = std::make_unique<QWidget>();
    window->setWindowTitle("Symbols");
    // clang-format off
    const QStringList names = {
        "chevron.left", "chevron.right", "magnifyingglass", "xmark.circle.fill", "folder", "wifi", "wifi.slash",
        "wifi.exclamationmark", "cable.connector", "eject", "arrow.clockwise", "arrow.triangle.2.circlepath",
        "arrow.uturn.backward.circle", "rotate.right", "clock.arrow.circlepath", "clock.badge.checkmark", "doc.on.doc",
        "checkmark", "checkmark.circle.fill", "exclamationmark.triangle", "exclamationmark.triangle.fill",
        "questionmark.circle", "questionmark", "terminal", "ellipsis.circle", "square.grid.2x2", "square.grid.2x2.fill",
        "rectangle.grid.2x2", "app", "iphone.gen3.radiowaves.left.and.right", "doc.text.magnifyingglass", "app.dashed",
        "questionmark.square.dashed", "square.stack", "square.stack.3d.up", "tray", "sparkles", "macwindow",
        "iphone.slash", "arrow.up.forward.app", "checkmark.circle.trianglebadge.exclamationmark", "unknown.name"};
    // clang-format on
    QStringList blank;
    // Each name's picture and its name, three to a row.
    std::vector<QWidget*> cells;
    for (const auto& name : names) {
        auto* icon = new QLabel;
        // Renders at ratio 2.0 to match the tool's device pixel ratio; the colour passed is a
        // default-constructed QColor.
        const QPixmap pixmap = quorvane::ui::Symbols::pixmap(name, 24, QColor(), 2.0);
        if (!drawsSomething(pixmap.toImage())) blank << name;
        icon->setPixmap(pixmap);
        auto* text = quorvane::ui::plainLabel(name);
        text->setFont(quorvane::ui::captionFont());
        cells.push_back(icon);
        cells.push_back(text);
    }
    // The cells alternate icon and text, so six columns hold three name pairs per row.
    window->setLayout(quorvane::ui::grid(cells, {.columns = 6}));
    // Every listed name, "unknown.name" included, must draw a visible pixel; otherwise the failure
    // lists all the blank names at once.
    quorvane::screens::require("a symbol drawn for every name (blank: " + blank.join(", ").toStdString() + ")",
                               blank.isEmpty());
    // A height of 10 is less than the grid needs, so the layout's minimum height takes over.
    window->resize(760, 10);
    return quorvane::screens::grab(window.get());
}

}  // namespace
