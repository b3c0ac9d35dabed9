#pragma once

#include "app/views/editor/editor_sheets.h"
#include "app/views/shell/root_view.h"

namespace quorvane {

// The review sheet and the report sheet, for the editor window. Each presentation gets its
// own sheet and its own adapter, owned by the sheet.
EditorSheetFactory planSheetFactory();
EditorSheetFactory reportSheetFactory();
// The saved layouts window, for the root view.
RootSheetFactory savedLayoutsSheetFactory();

}  // namespace quorvane
