/*
 * Splits text into words made of alphabetic or numeric scalars. Grapheme extenders and U+200D stay
 * in a word they follow, so a letter with its combining marks stays whole. All other scalars end
 * the current word.
 */
#include "tessellon/dsl/text_extras.h"

#include "tessellon/text/text.h"

#include <unicode/uchar.h>

namespace tessellon::text {

namespace {

bool isWordCharacter(char32_t c) {
    const auto codePoint = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(codePoint, UCHAR_ALPHABETIC)) return true;
    return u_getIntPropertyValue(codePoint, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A character is judged by its first scalar; marks that extend it stay with it.
bool extendsCharacter(char32_t c) {
    const auto codePoint = static_cast<UChar32>(c);
    return u_hasBinaryProperty(codePoint, UCHAR_GRAPHEME_EXTEND) || codePoint == 0x200D;
}

} // namespace

std::vector<std::string> alphanumericWords(std::string_view text) {
    std::vector<std::string> words;
    std::u32string current;
    for (char32_t c : toUtf32(text)) {
        // An extending scalar joins only a word already begun; at the start, or after a separator,
        // it separates.
        if (isWordCharacter(c) || (!current.empty() && extendsCharacter(c))) {
            current.push_back(c);
        } else if (!current.empty()) {
            words.push_back(fromUtf32(current));
            current.clear();
        }
    }
    // The last word has no separator after it, so it is flushed here.
    if (!current.empty()) words.push_back(fromUtf32(current));
    return words;
}

} // namespace tessellon::text
