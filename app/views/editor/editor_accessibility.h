#pragma once

// What a screen reader is told about the canvas: each tile a list item in the list of its
// page, dock or folder page, with the commands of its menu; each page tab a tab, the current
// one selected.

#include <cstddef>

class QString;
class QWidget;

namespace quorvane {

// Installs the canvas's accessibility factory; later calls do nothing.
void installEditorAccessibility();

// Makes `container` the list its tiles are the items of, named `name`.
void markTileList(QWidget* container, const QString& name);

// Tells a screen reader that the selected page tab changed.
void announcePageTabs(QWidget* tabRow);

// The description of the page tab of the page shown.
QString pageShownDescription();

// What is said of a search's result: the number of matches, or "No matches".
QString matchCountText(std::size_t hitCount);

}  // namespace quorvane
