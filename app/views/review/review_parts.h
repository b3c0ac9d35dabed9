#pragma once

namespace quorvane {

// Registers the review sheet and the report sheet with the editor window, and the saved
// layouts window with the root view. Call once, before the main window is built.
void installReviewParts();

}  // namespace quorvane
