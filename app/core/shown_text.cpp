#include "app/core/shown_text.h"

#include <algorithm>
#include <vector>

namespace quorvane {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

// The text between the marks the app's own structure is made of, shown through the library's
// one cleaning; the marks kept. An isolate counts as the app's only with the pop that closes
// it: one left open or a pop with nothing to close would reorder what follows.
QString inert(const QString& text, bool keepLineBreaks) {
    // Printable ASCII is shown as it is, and it is nearly every text the app sets.
    if (std::all_of(text.begin(), text.end(), [keepLineBreaks](QChar c) {
            return (c.unicode() >= 0x20 && c.unicode() < 0x7F) || (keepLineBreaks && c == u'\n');
        }))
        return text;
    std::vector<bool> kept(static_cast<std::size_t>(text.size()), false);
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == firstStrongIsolate) {
            open.push_back(i);
        } else if (c == popDirectionalIsolate && !open.empty()) {
            kept[static_cast<std::size_t>(open.back())] = kept[static_cast<std::size_t>(i)] = true;
            open.pop_back();
        } else if (c == u'\n' && keepLineBreaks) {
            kept[static_cast<std::size_t>(i)] = true;
        }
    }
    QString shown;
    shown.reserve(text.size());
    qsizetype start = 0;
    const auto clean = [&](qsizetype end) {
        if (end > start) shown += shownText(text.mid(start, end - start).toStdString());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!kept[static_cast<std::size_t>(i)]) continue;
        clean(i);
        shown += text.at(i);
        start = i + 1;
    }
    clean(text.size());
    return shown;
}

}  // namespace

QString shownWords(const QString& text) { return inert(text, true); }

QString shownName(const QString& name) { return inert(name, false); }

}  // namespace quorvane
