#include "tessellon/text/text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace text = tessellon::text;

namespace {

// "é" composed and as e + combining acute.
const std::string eAcute = "\xC3\xA9";
const std::string eCombining = "e\xCC\x81";

struct Mapping {
    std::string input;
    std::string expected;
};

TEST(TextNfc, ComposesAndKeepsAsciiAndComposedText) {
    const std::vector<Mapping> cases = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {eCombining, eAcute},
        {eAcute, eAcute},
        {"A\xCC\x8A", "\xC3\x85"},                  // A + ring above -> Å
        {"\xE2\x84\xAB", "\xC3\x85"},               // ANGSTROM SIGN is canonically Å
        {"q\xCC\xA3\xCC\x87", "q\xCC\xA3\xCC\x87"}, // dot below sorts before dot above
        {"q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87"}, // reordered canonically
        {"\xEF\xBC\x93", "\xEF\xBC\x93"},           // fullwidth 3: no compatibility mapping
    };
    for (const auto& c : cases) EXPECT_EQ(text::nfc(c.input), c.expected) << c.input;
}

TEST(TextCompare, OrdersByComposedCodePointsAndBreaksTiesByBytes) {
    EXPECT_LT(text::compare("a", "b"), 0);
    EXPECT_GT(text::compare("b", "a"), 0);
    EXPECT_EQ(text::compare("same", "same"), 0);
    EXPECT_LT(text::compare("", "a"), 0);
    EXPECT_LT(text::compare("Z", "a"), 0); // code-point order, not case-insensitive
    EXPECT_LT(text::compare("z", eAcute), 0);
    // Canonically equivalent but different bytes: never equal, and the order is the raw bytes'.
    EXPECT_NE(text::compare(eAcute, eCombining), 0);
    EXPECT_EQ(text::compare(eAcute, eCombining) < 0, std::string(eAcute) < eCombining);
    EXPECT_EQ(text::compare(eAcute, eCombining), -text::compare(eCombining, eAcute));
    // Decomposed é sorts with é (U+00E9), after "f", though its first byte is "e".
    EXPECT_GT(text::compare(eCombining, "f"), 0);
    // Astral code points sort after every BMP one (UTF-8 byte order, unlike UTF-16 order).
    EXPECT_LT(text::compare("\xEF\xBD\xA1", "\xF0\x9F\x98\x80"), 0);

    std::vector<std::string> names = {"b", eCombining + "t", "a", "f", "B"};
    std::sort(names.begin(), names.end(), text::StandardLess());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "f", eCombining + "t"}));
}

TEST(TextGraphemes, CountsUserPerceivedCharacters) {
    // clang-format off
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},                                                  // CR LF is one cluster
        {"\n\r", 2},
        {eCombining, 1},
        {"e\xCC\x81\xCC\xA3x", 2},                                      // two marks on one base
        {"\xF0\x9F\x98\x80", 1},                                        // 😀
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1}, // family ZWJ sequence
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1},                        // flag FR
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},                        // thumbs up + skin tone
        {"\xED\x95\x9C\xEA\xB8\x80", 2},                                // Hangul syllables
    };
    // clang-format on
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::graphemeCount(input), expected) << input;
    EXPECT_EQ(text::graphemeCount(std::string(200, 'x')), 200u);
}

TEST(TextCapitalize, UpperCasesTheFirstGraphemeFully) {
    // clang-format off
    const std::vector<Mapping> cases = {
        {"", ""},
        {"a", "A"},
        {"apps", "Apps"},
        {"Apps", "Apps"},
        {"1st", "1st"},
        {"\xC3\x9F" "e", "SSe"},                       // ß -> SS
        {"\xEF\xAC\x81sh", "FIsh"},                   // ﬁ ligature -> FI
        {eCombining + "t\xC3\xA9", "E\xCC\x81t\xC3\xA9"}, // the mark stays with its base; rest untouched
        {eAcute + "cole", "\xC3\x89" "cole"},
        {"\xF0\x9F\x98\x80 smile", "\xF0\x9F\x98\x80 smile"},
        {"aBC", "ABC"},
        {"i", "I"}, // root locale, not Turkish
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(text::capitalizeFirst(c.input), c.expected) << c.input;
}

TEST(TextCase, UpperAndLowerUseFullRootMappings) {
    // clang-format off
    const std::vector<Mapping> uppers = {
        {"abc", "ABC"}, {"stra\xC3\x9F" "e", "STRASSE"}, {"\xEF\xAC\x81", "FI"}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}, {"i", "I"}};
    // clang-format on
    for (const auto& c : uppers) EXPECT_EQ(text::upper(c.input), c.expected) << c.input;
    // clang-format off
    const std::vector<Mapping> lowers = {
        {"ABC", "abc"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
        {"I", "i"},                          // not dotless
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"}, // final sigma in context
    };
    // clang-format on
    for (const auto& c : lowers) EXPECT_EQ(text::lower(c.input), c.expected) << c.input;
}

TEST(TextFold, RemovesCaseAndDiacriticsButNotCompatibilityForms) {
    // clang-format off
    const std::vector<Mapping> cases = {
        {"P\xC3\xA0ge", "page"},
        {"p\xC3\xA0ge 2", "page 2"},
        {"P2", "p2"},
        {"\xC3\x89" "cole", "ecole"},
        {eCombining, "e"},
        {"Stra\xC3\x9F" "e", "strasse"},
        {"\xEF\xBC\x93", "\xEF\xBC\x93"}, // fullwidth digit stays fullwidth
        {"\xEF\xAC\x81", "fi"},           // full case folding expands the ligature
        {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},
        {"\xE3\x81\x8C", "\xE3\x81\x8B"}, // が loses its voicing mark
        {"", ""},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(text::fold(c.input), c.expected) << c.input;
}

TEST(TextCaseFold, FoldsTheComposedFormWithoutRemovingMarks) {
    // clang-format off
    const std::vector<Mapping> cases = {
        {"Apps", "apps"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
        {"E\xCC\x81", "\xC3\xA9"}, // composed first
        {"Stra\xC3\x9F" "e", "strasse"},
        {"\xCE\xA3\xCE\xBF\xCF\x82", "\xCF\x83\xCE\xBF\xCF\x83"}, // all sigmas fold alike
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(text::caseFold(c.input), c.expected) << c.input;
}

TEST(TextNameKey, OneKeyForEveryFormAndCaseOfANameMarksKept) {
    struct Named {
        std::string typed;
        std::string listed;
        bool same;
    };
    // clang-format off
    const std::vector<Named> cases = {
        {"Zoe\xCC\x88\xE2\x80\x99s iPhone", "Zo\xC3\xAB\xE2\x80\x99s iPhone", true}, // decomposed, composed
        {"ZO\xC3\x8B\xE2\x80\x99S IPHONE", "Zo\xC3\xAB\xE2\x80\x99s iPhone", true},  // upper case
        {"Kitchen iPad", "kitchen ipad", true},
        {"Zoe\xE2\x80\x99s iPhone", "Zo\xC3\xAB\xE2\x80\x99s iPhone", false}, // the mark is part of the name
        {"Zoe's iPhone", "Zoe\xE2\x80\x99s iPhone", false},                   // so is the apostrophe
        {"Kitchen iPad ", "Kitchen iPad", false},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(text::nameKey(c.typed) == text::nameKey(c.listed), c.same) << c.typed;
}

TEST(TextWhiteSpace, UsesTheUnicodeWhiteSpaceSet) {
    const std::vector<char32_t> white = {U' ',   U'\t',  U'\n',  U'\v',  U'\f',  U'\r',  0x85,   0xA0,
                                         0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white) EXPECT_TRUE(text::isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    const std::vector<char32_t> notWhite = {U'a',   U'0',   0x00,    0x1F, 0x200B /* zero width space */,
                                            0xFEFF, 0x180E, 0x110000};
    for (char32_t c : notWhite) EXPECT_FALSE(text::isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(TextWhiteSpace, EqualsSeparatorsPlusTheAsciiControlsAndNextLine) {
    // The platform's white-space-and-newline class: general category Z, U+0009 to U+000D and U+0085.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const int8_t category = u_charType(static_cast<UChar32>(c));
        const bool expected = category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR ||
                              category == U_PARAGRAPH_SEPARATOR || (c >= 0x09 && c <= 0x0D) || c == 0x85;
        ASSERT_EQ(text::isWhiteSpace(c), expected) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(TextWhiteSpace, TrimsBothEndsOnly) {
    // clang-format off
    const std::vector<Mapping> cases = {
        {"", ""},
        {"   ", ""},
        {"  a b  ", "a b"},
        {"\t\nname\r\n", "name"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},           // U+00A0 and U+3000
        {"\xC2\x85name\xE2\x80\xA8", "name"},           // U+0085 and U+2028
        {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},              // inner white space stays
        {"\xE2\x80\x8Bname", "\xE2\x80\x8Bname"},       // zero width space is not white space
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(text::trimWhiteSpace(c.input), c.expected) << c.input;
}

TEST(TextControl, CoversControlAndFormatCategories) {
    const std::vector<char32_t> control = {0x00, 0x09,   0x0A,   0x1F,   0x7F,   0x80,
                                           0x9F, 0x200B, 0x200E, 0x202E, 0xFEFF, 0xAD};
    for (char32_t c : control) EXPECT_TRUE(text::isControl(c)) << std::hex << static_cast<unsigned>(c);
    const std::vector<char32_t> notControl = {U' ', U'a', 0xA0, 0x2028, 0x1F600, 0x0301, 0x110000};
    for (char32_t c : notControl) EXPECT_FALSE(text::isControl(c)) << std::hex << static_cast<unsigned>(c);
}

// Names as devices and files may give them, and as every front end shows them: nothing in them
// drives a terminal, breaks the line or reorders what is drawn around them; the rest is kept.
TEST(TextPrintable, DeviceNamesAreShownInert) {
    const std::string fffd = "\uFFFD";
    struct Case {
        const char* name;
        std::string given;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain", "Zo\u00eb\u2019s iPhone", "Zo\u00eb\u2019s iPhone"},
        {"bidi override and a newline", "Evil\u202Egnp.exe\nSecond line",
         "Evil" + fffd + "gnp.exe" + fffd + "Second line"},
        {"every embedding and override", "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef",
         "a" + fffd + "b" + fffd + "c" + fffd + "d" + fffd + "e" + fffd + "f"},
        {"every isolate", "a\u2066b\u2067c\u2068d\u2069e", "a" + fffd + "b" + fffd + "c" + fffd + "d" + fffd + "e"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a" + fffd + "b" + fffd + "c"},
        {"their neighbours pass", "a\u2027b\u206Ac", "a\u2027b\u206Ac"},
        {"terminal escapes", "a\x1B[2Jb\x07", "a" + fffd + "[2Jb" + fffd},
        {"carriage return, tab, delete", "a\rb\tc\x7F", "a" + fffd + "b" + fffd + "c" + fffd},
        {"C1 controls", "c1\u009B31m\u0085", "c1" + fffd + "31m" + fffd},
        {"the first and last C1 controls, and the space after them", "\u0080a\u009F]b\u00A0",
         fffd + "a" + fffd + "]b\u00A0"},
        {"NUL", std::string("a\0b", 3), "a" + fffd + "b"},
        {"ill-formed UTF-8", "bad\xFF\xC2", "bad" + fffd + fffd},
        {"right-to-left, long, with its marks kept",
         "\u05E9\u05DC\u05D5\u05DD \u200F\u05E2\u05D5\u05DC\u05DD " + std::string(300, 'x'),
         "\u05E9\u05DC\u05D5\u05DD \u200F\u05E2\u05D5\u05DC\u05DD " + std::string(300, 'x')},
        {"combining marks and emoji sequences", "e\u0301 \U0001F469\u200D\U0001F4BB",
         "e\u0301 \U0001F469\u200D\U0001F4BB"},
        {"markup is text", "<b>Phone</b> &amp; <img src=x>", "<b>Phone</b> &amp; <img src=x>"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::printable(c.given), c.shown) << c.name;
}

// Sentences put together of several lines: each line cleaned as a name is, the lines kept.
TEST(TextPrintable, LinesKeepTheirBreaksAndNothingElse) {
    const std::string fffd = "\uFFFD";
    struct Case {
        const char* name;
        std::string given;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"one line", "Sent \"Fold\x1B[31m\".", "Sent \"Fold" + fffd + "[31m\"."},
        {"the lines of a list", "Unclean:\n\u202Ea\n\u2028b\n", "Unclean:\n" + fffd + "a\n" + fffd + "b\n"},
        {"a carriage return, a next line and a separator break no line", "a\r\nb\u0085c\u2029d",
         "a" + fffd + "\nb" + fffd + "c" + fffd + "d"},
        {"empty lines", "\n\n", "\n\n"},
        {"ill-formed UTF-8 at a line's end", "a\xE2\x80\nb", "a" + fffd + "\nb"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::printableLines(c.given), c.shown) << c.name;
}

// What a data format escapes: what printable replaces, and the bidirectional marks a name may hold.
TEST(TextPrintable, UnprintableIsWhatPrintableReplacesAndTheMarks) {
    const std::vector<char32_t> marks = {0x061C, 0x200E, 0x200F};
    for (char32_t c = 0; c < 0x3000; ++c) {
        std::string one;
        text::appendUtf8(one, c);
        const bool replaced = text::printable(one) == "\uFFFD";
        const bool mark = std::find(marks.begin(), marks.end(), c) != marks.end();
        EXPECT_EQ(text::isUnprintable(c), replaced || mark) << text::codePointText(c);
    }
    for (char32_t c : {char32_t{0xFEFF}, char32_t{0xFFFD}, char32_t{0x1F600}, char32_t{0xE0001}})
        EXPECT_FALSE(text::isUnprintable(c)) << text::codePointText(c);
}

std::string repeatedText(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// A cut keeps a letter with its marks or leaves both out, and keeps at most the limit.
TEST(TextShortened, CutsOnAGraphemeBoundary) {
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"a mark past the limit takes its letter", std::string(254, 'x') + "e\u0301yyy", 255,
         std::string(254, 'x') + ellipsis},
        {"a letter and its mark at the limit", std::string(253, 'x') + "e\u0301yyy", 255,
         std::string(253, 'x') + "e\u0301" + ellipsis},
        {"whole at the limit", std::string(253, 'x') + "e\u0301", 255, std::string(253, 'x') + "e\u0301"},
        {"several marks", "ab" + std::string("e\u0301\u0327\u0308") + "c", 4, "ab" + ellipsis},
        {"an emoji sequence", "ab\U0001F469\u200D\U0001F4BBc", 4, "ab" + ellipsis},
        {"a flag", "a\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 4, "a\U0001F1EB\U0001F1F7" + ellipsis},
        {"CR LF", "ab\r\nc", 3, "ab" + ellipsis},
        {"one cluster longer than the limit", "e\u0301\u0301\u0301\u0301\u0301", 4, ellipsis},
        {"right-to-left", "\u05E9\u05C1\u05DC\u05D5\u05DD", 1, ellipsis},
        {"long right-to-left", repeatedText("\u05E9", 300), 255, repeatedText("\u05E9", 255) + ellipsis},
        {"ill-formed UTF-8 within the limit", "ab\xFF", 3, "ab\xFF"},
        {"ill-formed UTF-8 past it",
         "ab\xFF"
         "cd",
         3, "ab\uFFFD" + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(text::shortened(c.text, c.limit), c.kept) << c.name;
}

// Cut by bytes, a cut still keeps a letter with its marks, and never a character in part.
TEST(TextShortened, CutsWithinBytesOnAGraphemeBoundary) {
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"whole at the limit", "ab\u00E9", 4, "ab\u00E9"},
        {"a character across the limit", "abc\u00E9", 4, "abc" + ellipsis},
        {"four bytes across it", "a\U0001F600b", 3, "a" + ellipsis},
        {"a mark across it takes its letter", "abe\u0301", 4, "ab" + ellipsis},
        {"a mark past it takes its letter", "abe\u0301\u0301", 5, "ab" + ellipsis},
        {"one cluster longer than the limit", "Z" + repeatedText("\u0301", 3000), 800, ellipsis},
        {"an emoji sequence", "ab\U0001F469\u200D\U0001F4BBc", 8, "ab" + ellipsis},
        {"ill-formed UTF-8 repaired within it",
         "ab\xFF"
         "cdef",
         5, "ab\uFFFD" + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(text::shortenedBytes(c.text, c.limit), c.kept) << c.name;
}

TEST(TextUtf8, ValidatesAndRepairsPerMaximalSubpart) {
    const std::string fffd = "\xEF\xBF\xBD";
    // clang-format off
    const std::vector<Mapping> cases = {
        {"", ""},
        {"ok", "ok"},
        {eAcute + "\xF0\x9F\x98\x80", eAcute + "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xC3", fffd},                                   // truncated two-byte sequence
        {"\xE2\x82", fffd},                               // truncated three-byte sequence: one replacement
        {"\xE2\x82" "a", fffd + "a"},
        {"\xC0\xAF", fffd + fffd},                        // overlong: each byte alone
        {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xF0\x9F\x98", fffd},
        {"\x80\x80", fffd + fffd},                        // stray continuation bytes
        {"\xF8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(text::repairUtf8(c.input), c.expected) << c.input;
        EXPECT_EQ(text::isValidUtf8(c.input), c.input == c.expected) << c.input;
        EXPECT_TRUE(text::isValidUtf8(text::repairUtf8(c.input)));
    }
}

TEST(TextUtf32, ConvertsBothWays) {
    const std::string mixed = "a" + eAcute + "\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u32string points = {U'a', 0xE9, 0x20AC, 0x1F600};
    EXPECT_EQ(text::toUtf32(mixed), points);
    EXPECT_EQ(text::fromUtf32(points), mixed);
    EXPECT_EQ(text::toUtf32("x\xFFy"), (std::u32string{U'x', 0xFFFD, U'y'}));
    EXPECT_EQ(text::fromUtf32(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(text::toUtf32(""), std::u32string());
}

TEST(TextIllFormed, HelpersNeverReturnIllFormedText) {
    const std::string bad = "A\xFF\xC3";
    for (const std::string& result :
         {text::nfc(bad), text::upper(bad), text::lower(bad), text::fold(bad), text::caseFold(bad),
          text::capitalizeFirst("\xC3"
                                "a"),
          text::capitalizeFirst("\xFF")})
        EXPECT_TRUE(text::isValidUtf8(result)) << result;
    EXPECT_EQ(text::graphemeCount("\xFF\xFE"
                                  "a"
                                  "\xCC\x81"),
              3u);
}

} // namespace

TEST(TextControlCodes, FindsTheFirstC0DeleteOrC1CodeOnly) {
    struct Case {
        std::string text;
        std::optional<char32_t> first;
    };
    const Case cases[] = {
        {"Games", std::nullopt},
        {"", std::nullopt},
        {std::string("A\0B", 3), U'\0'},
        {"Tab\there\x1B", U'\t'},
        {"\x7F", U'\x7F'},
        {"A\xC2\x9F", U'\x9F'},
        // Format characters (a joiner, a direction mark) and U+00A0 are no control codes.
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xE2\x80\x8F\xC2\xA0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(text::firstControlCode(c.text), c.first) << c.text;
    EXPECT_EQ(text::codePointText(U'\x1B'), "U+001B");
    EXPECT_EQ(text::codePointText(U'\U0001F468'), "U+1F468");
}
