/*
 * Turns the differences between the layout a write was expected to produce and the layout read
 * back into English sentences. A Sentence is a list of pieces, each either plain words or a name,
 * so a caller can show names apart; adjacent word pieces merge into one. differencesInWords first
 * states a page-count change, then writes one "swapped" sentence for each pair of entries that
 * traded places. It then turns each remaining LayoutChangeSummary change into a sentence, skipping
 * moves already told as swaps and modifications of apps and folders. unexpectedInWords compares
 * against the predicted read-back of the report's plan, and falls back to a count-only sentence
 * when nothing was read back.
 */
#include "tessellon/verification/difference_sentences.h"

#include "tessellon/operations/change_summary.h"
#include "tessellon/text/text.h"
#include "tessellon/verification/springboard_normalization.h"
#include "tessellon/verification/write_plan.h"

#include <map>
#include <set>
#include <utility>

namespace tessellon {

namespace {

const char* const openQuote = "\u201C";
const char* const closeQuote = "\u201D";

// The quote marks are word pieces and only the folder name is a name piece, so the quotes are
// never marked as part of the name.
Sentence quoted(const std::string& name) { return Sentence().words(openQuote).name(name).words(closeQuote); }

// "page 2", "the dock", "folder “Work”", "page 2 of folder “Work”".
Sentence container(const ChangeLocation& at) {
    // Folders fall out of the switch. Page 1 of a folder is not mentioned: its first page reads
    // folder “Work”, while its second reads page 2 of folder “Work”.
    switch (at.kind()) {
    case ChangeLocation::Kind::dock: return Sentence().words("the dock");
    case ChangeLocation::Kind::page: return Sentence().words("page " + std::to_string(at.page()));
    case ChangeLocation::Kind::folder: break;
    }
    Sentence folder;
    if (at.page() > 1) folder.words("page " + std::to_string(at.page()) + " of ");
    return folder.words("folder ").append(quoted(at.name()));
}

Sentence on(const ChangeLocation& at) {
    // Pages take "on" ("on page 2"); the dock and folders take "in" ("in the dock").
    return Sentence().words(at.kind() == ChangeLocation::Kind::page ? "on " : "in ").append(container(at));
}

Sentence from(const ChangeLocation& at) { return Sentence().words("from ").append(container(at)); }

// Slots are not compared, so two slots on the same page count as one container.
bool sameContainer(const ChangeLocation& a, const ChangeLocation& b) {
    return a.kind() == b.kind() && a.name() == b.name() && a.page() == b.page();
}

// What follows an entry from one layout to the other; empty for what cannot be told apart.
std::string keyOf(const ChangeSubject& subject) {
    // The prefix keeps an app and a folder with the same text apart. A widget subject without a
    // widget, and any unknown entry, give an empty key, which places ignores.
    switch (subject.kind()) {
    case ChangeSubject::Kind::app: return "a:" + subject.displayIdentifier();
    case ChangeSubject::Kind::folder: return "f:" + subject.folderName();
    case ChangeSubject::Kind::widget: return subject.widget() ? "w:" + subject.widget()->id() : std::string();
    case ChangeSubject::Kind::unknown: break;
    }
    return {};
}

// Tried as app, then folder, then widget; anything else becomes unknown.
ChangeSubject subjectOf(const LayoutEntry& entry) {
    if (const auto* app = entry.app()) return ChangeSubject::app(app->displayIdentifier, app->displayName);
    if (const auto* folder = entry.folder()) return ChangeSubject::folder(folder->displayName);
    if (const auto* widget = entry.widget()) return ChangeSubject::widget(*widget);
    return ChangeSubject::unknown();
}

struct Placed {
    ChangeSubject subject;
    ChangeLocation at;
};

// Every entry that can be followed, by key, with its place; keys met twice are left out.
std::map<std::string, Placed> places(const HomeScreenLayout& layout) {
    std::map<std::string, Placed> found;
    std::set<std::string> twice;
    // A key met a second time is erased and remembered in twice, so a third occurrence cannot
    // bring it back. An app both on page 1 and in a folder is therefore not followed at all.
    auto note = [&](ChangeSubject subject, ChangeLocation at) {
        const std::string key = keyOf(subject);
        if (key.empty() || twice.count(key)) return;
        if (!found.emplace(key, Placed{std::move(subject), std::move(at)}).second) {
            found.erase(key);
            twice.insert(key);
        }
    };
    auto walk = [&](const std::vector<LayoutEntry>& entries, auto place) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Slots, pages and folder pages all count from 1 in change locations.
            const auto slot = static_cast<std::int64_t>(i + 1);
            note(subjectOf(entries[i]), place(slot));
            // Folder contents are walked one level deep, each entry placed by the folder's name,
            // page and slot. This lets a move into or out of a folder be followed.
            const auto* folder = entries[i].folder();
            if (!folder) continue;
            for (std::size_t p = 0; p < folder->pages.size(); ++p)
                for (std::size_t j = 0; j < folder->pages[p].size(); ++j)
                    note(subjectOf(folder->pages[p][j]),
                         ChangeLocation::folder(folder->displayName, static_cast<std::int64_t>(p + 1),
                                                static_cast<std::int64_t>(j + 1)));
        }
    };
    // The dock is walked first, then the pages, numbered from 1.
    walk(layout.dock.entries, [](std::int64_t slot) { return ChangeLocation::dock(slot); });
    for (std::size_t p = 0; p < layout.pages.size(); ++p)
        walk(layout.pages[p].entries,
             [p](std::int64_t slot) { return ChangeLocation::page(static_cast<std::int64_t>(p + 1), slot); });
    return found;
}

// The name set off from the sentence; at its start capitalised, unless it is an app's
// identifier, whose case is part of it.
Sentence named(const ChangeSubject& subject, const LayoutChange::Naming& naming, bool first = false) {
    // Capitalisation applies only at the start of a sentence, and never to a name equal to the
    // app's identifier, whose case belongs to it.
    std::string name = naming(subject);
    const bool identifier = subject.kind() == ChangeSubject::Kind::app && name == subject.displayIdentifier();
    if (first && !identifier) name = text::capitalizeFirst(name);
    return Sentence().name(std::move(name));
}

// 1 gives "1 page"; 3 gives "3 pages".
std::string pagesText(std::size_t count) { return count == 1 ? "1 page" : std::to_string(count) + " pages"; }

Sentence sentence(const LayoutChange& change, const LayoutChange::Naming& naming) {
    switch (change.kind()) {
    case LayoutChange::Kind::moved: {
        const auto& c = *change.as<LayoutChange::Moved>();
        // Within one container the slot numbers carry the news ("X is in slot 3 on page 2, not in
        // slot 1."); across containers only the containers are named.
        if (sameContainer(c.from, c.to))
            return named(c.subject, naming, true)
                .words(" is in slot " + std::to_string(c.to.slot()) + " ")
                .append(on(c.to))
                .words(", not in slot " + std::to_string(c.from.slot()) + ".");
        return named(c.subject, naming, true)
            .words(" is ")
            .append(on(c.to))
            .words(", not ")
            .append(on(c.from))
            .words(".");
    }
    case LayoutChange::Kind::added: {
        const auto& c = *change.as<LayoutChange::Added>();
        return named(c.subject, naming, true).words(" appeared ").append(on(c.to)).words(".");
    }
    case LayoutChange::Kind::removed: {
        const auto& c = *change.as<LayoutChange::Removed>();
        return named(c.subject, naming, true).words(" is missing ").append(from(c.from)).words(".");
    }
    case LayoutChange::Kind::folderCreated: {
        const auto& c = *change.as<LayoutChange::FolderCreated>();
        Sentence text = Sentence().words("Folder ").append(quoted(c.name)).words(" appeared ").append(on(c.at));
        // The contents are joined as ", holding A, B, C"; an empty folder gets no holding clause.
        for (std::size_t i = 0; i < c.contents.size(); ++i)
            text.words(i == 0 ? ", holding " : ", ").append(named(c.contents[i], naming));
        return text.words(".");
    }
    case LayoutChange::Kind::folderRemoved: {
        const auto& c = *change.as<LayoutChange::FolderRemoved>();
        return Sentence().words("Folder ").append(quoted(c.name)).words(" is missing ").append(from(c.from)).words(".");
    }
    case LayoutChange::Kind::folderRenamed: {
        const auto& c = *change.as<LayoutChange::FolderRenamed>();
        return Sentence()
            .words("Folder ")
            .append(quoted(c.from))
            .words(" ")
            .append(on(c.at))
            .words(" is named ")
            .append(quoted(c.to))
            .words(".");
    }
    case LayoutChange::Kind::widgetResized: {
        const auto& c = *change.as<LayoutChange::WidgetResized>();
        return named(ChangeSubject::widget(c.widget), naming, true)
            .words(" ")
            .append(on(c.at))
            .words(" is " + c.to + ", not " + c.from + ".");
    }
    case LayoutChange::Kind::modified: {
        const auto& c = *change.as<LayoutChange::Modified>();
        std::string keys;
        // The differing keys are joined with ", ".
        for (const auto& key : c.keys) keys += (keys.empty() ? "" : ", ") + key;
        return named(c.subject, naming, true).words(" ").append(on(c.at)).words(" differs in " + keys + ".");
    }
    }
    // Reached only for a kind not handled above; it yields an empty sentence.
    return {};
}

// Used when a read-back exists but no difference could be put into words.
const char* const detailsOnly = "The device differs in details of the same entries; the exact diff lists them.";

} // namespace

Sentence& Sentence::words(std::string text) {
    // Empty text adds nothing, so it can never open a new piece.
    if (text.empty()) return *this;
    // Words run on into the piece before when it is words too.
    if (!pieces_.empty() && !pieces_.back().isName) pieces_.back().text += text;
    else pieces_.push_back({std::move(text), false});
    return *this;
}

Sentence& Sentence::name(std::string text) {
    // A name always opens its own piece, so two adjacent names stay separate.
    pieces_.push_back({std::move(text), true});
    return *this;
}

// Goes through words and name, so words at the join merge with a preceding words piece.
Sentence& Sentence::append(const Sentence& other) {
    for (const Piece& piece : other.pieces_) {
        if (piece.isName) name(piece.text);
        else words(piece.text);
    }
    return *this;
}

// Drops the word/name marking and simply concatenates the text.
std::string Sentence::plain() const {
    std::string out;
    for (const Piece& piece : pieces_) out += piece.text;
    return out;
}

std::vector<Sentence> differencesInWords(const HomeScreenLayout& expected, const HomeScreenLayout& readBack,
                                         const LayoutChange::Naming& naming) {
    std::vector<Sentence> words;
    // The page-count sentence always comes first.
    if (expected.pages.size() != readBack.pages.size())
        words.push_back(Sentence().words("The device shows " + pagesText(readBack.pages.size()) + ", not " +
                                         pagesText(expected.pages.size()) + "."));

    // Two entries each where the other was meant to be: one sentence, not two moves.
    const auto before = places(expected);
    const auto after = places(readBack);
    std::set<std::string> swapped;
    // For each expected entry that moved, this looks for another expected entry whose old place is
    // this entry's new place and whose new place is this entry's old place. With A in slot 1 and B
    // in slot 2 of page 1, read back reversed, it gives "A and B are swapped on page 1." The
    // search is quadratic in followed entries.
    for (const auto& [key, was] : before) {
        if (swapped.count(key)) continue;
        const auto now = after.find(key);
        // Locations compare whole, slot included; an entry that did not move is skipped.
        if (now == after.end() || now->second.at == was.at) continue;
        for (const auto& [other, otherWas] : before) {
            if (other == key || swapped.count(other) || !(otherWas.at == now->second.at)) continue;
            const auto otherNow = after.find(other);
            if (otherNow == after.end() || !(otherNow->second.at == was.at)) continue;
            Sentence pair = named(was.subject, naming, true).words(" and ").append(named(otherWas.subject, naming));
            if (sameContainer(was.at, otherWas.at)) pair.words(" are swapped ").append(on(was.at)).words(".");
            else
                pair.words(" are swapped between ")
                    .append(container(was.at))
                    .words(" and ")
                    .append(container(otherWas.at))
                    .words(".");
            words.push_back(std::move(pair));
            // Both keys are marked, so neither joins another pair, and both of their move changes
            // are skipped below.
            swapped.insert(key);
            swapped.insert(other);
            break;
        }
    }

    for (const auto& change : LayoutChangeSummary::summarize(expected, readBack)) {
        // Only moves are skipped for swapped keys; added and removed changes for them still
        // produce sentences.
        if (const auto* moved = change.as<LayoutChange::Moved>(); moved && swapped.count(keyOf(moved->subject)))
            continue;
        // An app or folder is compared by what it is and where, not by its other keys.
        if (const auto* modified = change.as<LayoutChange::Modified>();
            modified && (modified->subject.kind() == ChangeSubject::Kind::app ||
                         modified->subject.kind() == ChangeSubject::Kind::folder))
            continue;
        words.push_back(sentence(change, naming));
    }
    return words;
}

std::vector<Sentence> unexpectedInWords(const WriteReport& report, const LayoutChange::Naming& naming) {
    // No unexpected differences gives no sentences, even when a read-back is present.
    if (report.unexpectedDifferences.empty()) return {};
    // Without a read-back layout, only the number of differences can be told.
    if (!report.readBack) {
        const auto count = report.unexpectedDifferences.size();
        return {Sentence().words("The device differs from what was expected in " +
                                 (count == 1 ? std::string("1 place") : std::to_string(count) + " places") +
                                 "; the exact diff lists " + (count == 1 ? "it" : "them") + ".")};
    }
    // Differences are measured against the predicted read-back of the plan's target, baseline and
    // installed apps, not against the target itself.
    const auto expected = SpringBoardNormalization::predictedReadBack(report.plan.target, report.plan.baseline,
                                                                      report.plan.installedApps);
    std::vector<Sentence> words = differencesInWords(expected, *report.readBack, naming);
    // This happens when differences exist but none produce a sentence, such as only app or folder
    // modifications.
    if (words.empty()) words.push_back(Sentence().words(detailsOnly));
    return words;
}

} // namespace tessellon
