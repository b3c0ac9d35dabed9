/*
 * Builds the refusal text for staging another device's saved layout, quoting the name wrapped by
 * isolated().
 */
#include "app/editor/saved_layout_binding.h"

#include "app/core/bidi.h"

namespace quorvane {

std::string foreignStageText(const std::string& name) {
    return "\"" + isolated(name) +
           "\" was captured on another device and cannot be edited here. Use Apply Anyway to plan it against this "
           "device.";
}

}  // namespace quorvane
