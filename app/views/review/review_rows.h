#pragma once

#include "app/review/review_editor.h"
#include "tessellon/model/layout.h"
#include "tessellon/state/layout_diff.h"

#include <QColor>
#include <QFont>
#include <QWidget>

// Rows the plan sheet and the report sheet both list; each sheet keeps its own object names,
// fonts and spacing, so the caller passes them.
namespace quorvane::review {

// A dropped app: its icon, its name and, in `identifierColor`, its identifier.
QWidget* appRow(ReviewEditor* editor, const tessellon::App& app, const QColor& identifierColor, QWidget* parent);

// One difference: its path, monospaced in `pathColor`, over its message in `messageFont`.
QWidget* differenceEntry(const tessellon::LayoutDifference& difference, const QFont& messageFont,
                         const QColor& pathColor, int verticalMargin, int spacing, QWidget* parent);

}  // namespace quorvane::review
