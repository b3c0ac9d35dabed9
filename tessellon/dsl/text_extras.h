#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers that only the spec language and the recommender need.
namespace tessellon::text {

// Maximal runs of letters or numbers (Unicode Alphabetic, or any numeric general
// category); every other code point separates words. Empty pieces are dropped.
// The text is taken as it is: fold it first for comparisons.
std::vector<std::string> alphanumericWords(std::string_view text);

} // namespace tessellon::text
