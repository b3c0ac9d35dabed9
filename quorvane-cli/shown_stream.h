#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace quorvane::cli {

// What this program writes for people passes here on its way to a terminal: as
// text::printableLines shows it, so that nothing a device, a file or an agent said (a name, a
// key quoted in an error, a lockdown error text) can drive the terminal, start a line of
// its own or reorder the line it is in, whichever path brought it. The line breaks are the
// program's own. Data (JSON, property lists) goes to the stream itself, escaped by its format.
class ShownStream final : public std::ostream {
public:
    explicit ShownStream(std::ostream& target);
    ~ShownStream() override;
    ShownStream(const ShownStream&) = delete;
    ShownStream& operator=(const ShownStream&) = delete;

    // One line and the program's line break after it: a line break inside it is not the
    // program's, and is shown as U+FFFD as well.
    ShownStream& line(std::string_view text);

    // What was written goes out, and what follows is drawn over the line from its start
    // (a countdown): the one carriage return people's text holds.
    void returnToLineStart();

private:
    class Lines final : public std::streambuf {
    public:
        explicit Lines(std::ostream& target) : target_(target) {}
        void emit();
        std::ostream& target() { return target_; }

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        std::ostream& target_;
        // The line so far: cleaned whole, so that a character is never cut in two.
        std::string pending_;
    };

    Lines lines_;
};

} // namespace quorvane::cli
