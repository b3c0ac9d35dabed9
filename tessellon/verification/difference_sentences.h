#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/layout_change.h"

#include <string>
#include <vector>

namespace tessellon {

struct WriteReport;

// A sentence for people whose names stand apart from its words, so that a front end can set
// each name off (a program that draws right-to-left text isolates it) before joining them.
class Sentence {
public:
    struct Piece {
        std::string text;
        bool isName = false;
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    Sentence& words(std::string text);
    Sentence& name(std::string text);
    Sentence& append(const Sentence& other);

    const std::vector<Piece>& pieces() const { return pieces_; }
    // The pieces joined as they are.
    std::string plain() const;

    friend bool operator==(const Sentence&, const Sentence&) = default;

private:
    std::vector<Piece> pieces_;
};

// How `readBack` differs from the `expected` layout, a sentence each, places counted from 1:
// "Calendar and Notes are swapped on page 1.", "Mail is in the dock, not on page 2.",
// "Maps is missing from page 1.", "Clock appeared on page 2.". Subjects are named by `naming`.
// The words the app, the write history and the command-line tool give for a write's
// differences.
std::vector<Sentence> differencesInWords(const HomeScreenLayout& expected, const HomeScreenLayout& readBack,
                                         const LayoutChange::Naming& naming);
// An unclean report's differences in words, against the read-back the device was predicted
// to give; without its read-back, how many there are. None for a clean report.
std::vector<Sentence> unexpectedInWords(const WriteReport& report, const LayoutChange::Naming& naming);

} // namespace tessellon
