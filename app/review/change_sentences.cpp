/*
 * Turns the library's layout changes into English sentences for the review. ChangePlaces places
 * every page of the before and after layouts on the grid once, so a page slot can be told by row
 * and column. changeSentence picks a template for each change kind and fills it with isolated
 * names from namedSubject and places from changeContainer and cellText. When no ChangePlaces is
 * given, it falls back to slot positions. recordedChangeSentence instead rewrites sentences the
 * library already wrote, swapping its slot wording for the same "position" words.
 */
#include "app/review/change_sentences.h"

#include "app/core/bidi.h"
#include "app/core/shown_text.h"
#include "app/editor/canvas_layout.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvane {

namespace {

using tessellon::ChangeLocation;
using tessellon::ChangeSubject;
using tessellon::LayoutChange;

QString quotedInSentence(const std::string& name) {
    // The quotes sit outside the isolated name, so a right-to-left name cannot pull them or the
    // rest of the sentence out of order.
    return QStringLiteral("\u201C") + isolated(shownText(name)) + QStringLiteral("\u201D");
}

std::vector<std::vector<tessellon::PlacedEntry>> placedPages(const tessellon::HomeScreenLayout& layout,
                                                             const tessellon::DeviceMetrics& metrics) {
    std::vector<std::vector<tessellon::PlacedEntry>> pages;
    pages.reserve(layout.pages.size());
    // cell() indexes these lists by page and slot, so the placement of entry i of page p is read
    // at pages[p][i].
    for (const auto& page : layout.pages) pages.push_back(tessellon::GridPlacement::place(page.entries, metrics));
    return pages;
}

QString rowColumnText(std::int64_t row, std::int64_t column) {
    // Turns zero-based grid coordinates into one-based words: row 0, column 3 reads "row 1, column
    // 4".
    return QStringLiteral("row %1, column %2").arg(row + 1).arg(column + 1);
}

// Where the grid is not known, the place in its container, counted as the dock's is.
QString positionText(std::int64_t slot) { return QStringLiteral("position %1").arg(slot); }

QString cellText(const ChangeLocation& at, ChangePlaces::Side side, const ChangePlaces* places) {
    // Without places, the library's slot number is used as a position, as the dock always is.
    if (places) return places->cell(at, side);
    return positionText(at.slot());
}

// "page 2, row 1, column 4", "the dock, position 2".
QString placeText(const ChangeLocation& at, ChangePlaces::Side side, const ChangePlaces* places) {
    return changeContainer(at) + QStringLiteral(", ") + cellText(at, side, places);
}

QString inContainer(const ChangeLocation& at) {
    // Gives "on page 2", "in the dock" or "in folder “Work”".
    return (at.kind() == ChangeLocation::Kind::page ? QStringLiteral("on ") : QStringLiteral("in ")) +
           changeContainer(at);
}

bool inSameContainer(const ChangeLocation& a, const ChangeLocation& b) {
    // Slots are not compared: only the container counts, so a move within one page gets the
    // shorter sentence.
    return a.kind() == b.kind() && a.name() == b.name() && a.page() == b.page();
}

}  // namespace

ChangePlaces::ChangePlaces(const tessellon::HomeScreenLayout& before, const tessellon::HomeScreenLayout& after,
                           const tessellon::DeviceMetrics& metrics)
    : metrics_(metrics), before_(placedPages(before, metrics)), after_(placedPages(after, metrics)) {}

QString ChangePlaces::cell(const ChangeLocation& at, Side side) const {
    // Slots are one-based, and index is the zero-based entry.
    const auto index = at.slot() - 1;
    switch (at.kind()) {
    case ChangeLocation::Kind::dock: return positionText(at.slot());
    case ChangeLocation::Kind::page: {
        const auto& pages = side == Side::before ? before_ : after_;
        const auto page = at.page() - 1;
        // A page or slot outside the placed layout breaks out to the plain position after the
        // switch.
        if (page < 0 || std::size_t(page) >= pages.size() || index < 0 ||
            std::size_t(index) >= pages[std::size_t(page)].size())
            break;
        const auto& entry = pages[std::size_t(page)][std::size_t(index)];
        return rowColumnText(entry.row, entry.column);
    }
    case ChangeLocation::Kind::folder: {
        if (index < 0) break;
        // Folder cells come from arithmetic on the folder's columns rather than from the placed
        // layouts, so side plays no part here. With 3 columns, slot 5 gives index 4, row 4/3 = 1
        // and column 4%3 = 1, which reads "row 2, column 2".
        const auto columns = folderGridColumns(metrics_.folderColumns);
        return rowColumnText(index / columns, index % columns);
    }
    }
    // This is reached by a page entry out of range or a negative folder index.
    return positionText(at.slot());
}

QString changeContainer(const ChangeLocation& at) {
    switch (at.kind()) {
    case ChangeLocation::Kind::dock: return QStringLiteral("the dock");
    case ChangeLocation::Kind::page: return QStringLiteral("page %1").arg(at.page());
    case ChangeLocation::Kind::folder: break;
    }
    const QString folder = QStringLiteral("folder ") + quotedInSentence(at.name());
    // Page 1 of a folder goes unsaid: page 1 gives "folder “Work”", and page 2 gives "page 2 of
    // folder “Work”".
    return at.page() > 1 ? QStringLiteral("page %1 of ").arg(at.page()) + folder : folder;
}

QString namedSubject(const ChangeSubject& subject, const LayoutChange::Naming& naming, bool first) {
    const std::string given = naming(subject);
    QString name = shownText(given);
    // When naming returned the app's display identifier itself, its case is kept as given.
    const bool identifier = subject.kind() == ChangeSubject::Kind::app && given == subject.displayIdentifier();
    // Only the first UTF-16 unit is uppercased, and this happens before isolation, so the
    // isolating mark is not what gets capitalised.
    if (first && !identifier && !name.isEmpty()) name[0] = name.at(0).toUpper();
    return isolated(name);
}

QString recordedChangeSentence(const QString& recorded) {
    // The library's places, as its sentences spell them; a folder's name is in typographic quotes.
    static const QRegularExpression folder(
        QStringLiteral("\\bfolder (\u201C[^\u201D]*\u201D) page (\\d+) slot (\\d+)\\b"));
    static const QRegularExpression dock(QStringLiteral("\\bdock slot (\\d+)\\b"));
    static const QRegularExpression page(QStringLiteral("\\bpage (\\d+) slot (\\d+)\\b"));
    QString said;
    qsizetype from = 0;
    // Folder places are rewritten first because their text contains "page N slot M", which the
    // page pattern would otherwise also match.
    for (auto found = folder.globalMatch(recorded); found.hasNext();) {
        const auto m = found.next();
        said += recorded.mid(from, m.capturedStart() - from);
        const QString container =
            m.captured(2) == QLatin1String("1")
                ? QStringLiteral("folder ") + m.captured(1)
                : QStringLiteral("page ") + m.captured(2) + QStringLiteral(" of folder ") + m.captured(1);
        said += container + QStringLiteral(", position ") + m.captured(3);
        from = m.capturedEnd();
    }
    // Appends whatever text follows the last folder match.
    said += recorded.mid(from);
    // After the folder step, folder places read "position", not "slot", so the dock and page
    // patterns cannot match them again.
    said.replace(dock, QStringLiteral("the dock, position \\1"));
    said.replace(page, QStringLiteral("page \\1, position \\2"));
    return said;
}

QString changeSentence(const LayoutChange& change, const LayoutChange::Naming& naming, const ChangePlaces* places) {
    using Side = ChangePlaces::Side;
    switch (change.kind()) {
    case LayoutChange::Kind::moved: {
        const auto& c = *change.as<LayoutChange::Moved>();
        const QString subject = namedSubject(c.subject, naming, true);
        // Within one container the sentence reads "moves from row 1, column 1 to row 1, column 2
        // on page 2"; otherwise both places are spelled out in full.
        if (inSameContainer(c.from, c.to))
            return subject + QStringLiteral(" moves from ") + cellText(c.from, Side::before, places) +
                   QStringLiteral(" to ") + cellText(c.to, Side::after, places) + QLatin1Char(' ') + inContainer(c.to) +
                   QLatin1Char('.');
        return subject + QStringLiteral(" moves from ") + placeText(c.from, Side::before, places) +
               QStringLiteral(" to ") + placeText(c.to, Side::after, places) + QLatin1Char('.');
    }
    case LayoutChange::Kind::added: {
        const auto& c = *change.as<LayoutChange::Added>();
        return namedSubject(c.subject, naming, true) + QStringLiteral(" is added at ") +
               placeText(c.to, Side::after, places) + QLatin1Char('.');
    }
    case LayoutChange::Kind::removed: {
        const auto& c = *change.as<LayoutChange::Removed>();
        return namedSubject(c.subject, naming, true) + QStringLiteral(" is removed from ") +
               placeText(c.from, Side::before, places) + QLatin1Char('.');
    }
    case LayoutChange::Kind::folderCreated: {
        const auto& c = *change.as<LayoutChange::FolderCreated>();
        // An empty folder gets its own ending instead of "with 0 apps".
        if (c.contents.empty())
            return QStringLiteral("Folder ") + quotedInSentence(c.name) + QStringLiteral(" is created at ") +
                   placeText(c.at, Side::after, places) + QStringLiteral(", empty.");
        QStringList members;
        // Folder members are listed mid-sentence, so they are not capitalised.
        for (const auto& member : c.contents) members << namedSubject(member, naming);
        const QString count =
            c.contents.size() == 1 ? QStringLiteral("1 app") : QStringLiteral("%1 apps").arg(c.contents.size());
        return QStringLiteral("Folder ") + quotedInSentence(c.name) + QStringLiteral(" is created at ") +
               placeText(c.at, Side::after, places) + QStringLiteral(" with ") + count + QStringLiteral(": ") +
               members.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    case LayoutChange::Kind::folderRemoved: {
        const auto& c = *change.as<LayoutChange::FolderRemoved>();
        return QStringLiteral("Folder ") + quotedInSentence(c.name) + QStringLiteral(" is removed from ") +
               placeText(c.from, Side::before, places) + QLatin1Char('.');
    }
    case LayoutChange::Kind::folderRenamed: {
        const auto& c = *change.as<LayoutChange::FolderRenamed>();
        return QStringLiteral("Folder ") + quotedInSentence(c.from) + QStringLiteral(" is renamed ") +
               quotedInSentence(c.to) + QStringLiteral(" at ") + placeText(c.at, Side::after, places) +
               QLatin1Char('.');
    }
    case LayoutChange::Kind::widgetResized: {
        const auto& c = *change.as<LayoutChange::WidgetResized>();
        // The widget is wrapped as a subject, so it is named through the same naming as apps.
        return namedSubject(ChangeSubject::widget(c.widget), naming, true) + QStringLiteral(" at ") +
               placeText(c.at, Side::after, places) + QStringLiteral(" resizes from ") + shownText(c.from) +
               QStringLiteral(" to ") + shownText(c.to) + QLatin1Char('.');
    }
    case LayoutChange::Kind::modified: {
        const auto& c = *change.as<LayoutChange::Modified>();
        QStringList keys;
        for (const auto& key : c.keys) keys << shownText(key);
        return namedSubject(c.subject, naming, true) + QStringLiteral(" at ") + placeText(c.at, Side::after, places) +
               QStringLiteral(" changes: ") + keys.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    }
    // An unknown change kind gives an empty sentence.
    return {};
}

}  // namespace quorvane
