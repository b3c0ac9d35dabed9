#pragma once

#include "tessellon/operations/drop_targeting.h"

namespace quorvane {

// The editor's drop rules are the library's: merging, tile drops, move-out limits.
namespace drops = tessellon::DropTargeting;

}  // namespace quorvane
