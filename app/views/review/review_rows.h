#pragma once

#include "app/review/review_editor.h"
#include "tessellon/model/layout.h"
#include "tessellon/state/layout_diff.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <vector>

class QTextEdit;

// Rows the plan sheet and the report sheet both list; each sheet keeps its own object names,
// fonts and spacing, so the caller passes them.
namespace quorvane::review {

// A dropped app: its icon, its name and, in `identifierColor`, its identifier.
QWidget* appRow(ReviewEditor* editor, const tessellon::App& app, const QColor& identifierColor, QWidget* parent);

// One difference: its path, monospaced in `pathColor`, over its message in `messageFont`.
QWidget* differenceEntry(const tessellon::LayoutDifference& difference, const QFont& messageFont,
                         const QColor& pathColor, int verticalMargin, int spacing, QWidget* parent);

// The exact diff to read, named `name`: each difference's path, monospaced in `pathColor`, on
// the line over its message. A read-only text that takes the focus, whose caret the arrows move
// line by line (a screen reader reads the line reached); Tab leaves it. As tall as its lines,
// so the list it is in scrolls, not it.
QTextEdit* differenceText(const std::vector<tessellon::LayoutDifference>& differences, const QString& name,
                          const QFont& messageFont, const QColor& pathColor, QWidget* parent);

}  // namespace quorvane::review
