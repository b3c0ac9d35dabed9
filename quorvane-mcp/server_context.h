#pragma once

#include "tessellon/actions/action_context.h"

#include <cstddef>

namespace quorvane::mcp {

// Threads of the server's work pool.
inline constexpr std::size_t workThreads = tessellon::actionThreads;

// Everything the tools reach outside themselves, fixed when the catalogue is made: the
// actions' context, with the agent's provenance and labels.
struct ServerContext : tessellon::ActionContext {};

} // namespace quorvane::mcp
