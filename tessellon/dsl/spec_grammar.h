#pragma once

#include <string>

namespace tessellon {

// The layout-spec language in brief, as the agent server's tool descriptions and the
// command-line tool's manual page give it. One text, so the two cannot drift apart.
const std::string& layoutSpecGrammar();

} // namespace tessellon
