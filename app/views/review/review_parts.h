#pragma once

namespace quorvane {

// Registers the saved layouts window with the root view.
void installReviewParts();

}  // namespace quorvane
