#pragma once

#include "app/views/editor/editor_sheets.h"
#include "app/views/shell/root_view.h"

namespace quorvane {

// The write history window, for the root view.
RootSheetFactory writeHistorySheetFactory();
// The snapshots sheet, for the editor window.
EditorSheetFactory snapshotsSheetFactory();

}  // namespace quorvane
