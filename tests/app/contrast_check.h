#pragma once

// Contrast as a reader meets it, measured on rendered pixels: for each visible, enabled widget
// that carries text (labels, buttons, fields with their text or placeholder, menu bars) the
// colour most of its rectangle shows is the background, and the pixel that stands out most
// from it is the text. Text must reach 4.5:1; a button that shows only a symbol, 3:1.

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace quorvane::testing {

struct RegionContrast {
    QColor background;
    QColor strongest;
    double ratio = 1.0;
};

// The most common colour of `region` (in the picture's own pixels) and the pixel of highest
// contrast against it; translucent pixels are seen over white. Nothing when the region holds
// no pixel of the picture.
std::optional<RegionContrast> regionContrast(const QImage& picture, const QRegion& region);

struct ContrastFault {
    QString widget;  // class, object name and text
    RegionContrast measured;
    double required = 0;

    QString description() const;
};

// The widgets of `root` (itself included) whose text or lone symbol falls short in `picture`,
// a grab of `root` at any device pixel ratio. Widgets hidden, disabled, outside the picture or
// covered by a widget stacked above them are not measured.
std::vector<ContrastFault> contrastFaults(const QWidget* root, const QImage& picture);

}  // namespace quorvane::testing
