#include "shots.h"

#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbols.h"

#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <memory>

namespace {

std::unique_ptr<QWidget> window;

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
    auto* grid = new QGridLayout(window.get());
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
    int i = 0;
    QStringList blank;
    for (const auto& name : names) {
        auto* icon = new QLabel;
        const QPixmap pixmap = quorvane::ui::Symbols::pixmap(name, 24, QColor(), 2.0);
        if (!drawsSomething(pixmap.toImage())) blank << name;
        icon->setPixmap(pixmap);
        auto* text = quorvane::ui::plainLabel(name);
        text->setFont(quorvane::ui::captionFont());
        grid->addWidget(icon, i / 3, (i % 3) * 2);
        grid->addWidget(text, i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    quorvane::screens::require("a symbol drawn for every name (blank: " + blank.join(", ").toStdString() + ")",
                               blank.isEmpty());
    window->resize(760, 10);
    return quorvane::screens::grab(window.get());
}

}  // namespace
