#include "app/review/write_outcome_presentation.h"

#include "app/core/bidi.h"
#include "app/review/change_sentences.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/verification/springboard_normalization.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace quorvane {

namespace {

using tessellon::ChangeLocation;
using tessellon::ChangeSubject;
using tessellon::LayoutChange;

// "USB", "Wi-Fi" or "unknown".
QString linkName(tessellon::TransportKind transport) { return QString::fromStdString(transport.rawValue()); }

QString quotedName(const std::string& name) {
    return QStringLiteral("\u201C") + isolated(QString::fromStdString(name)) + QStringLiteral("\u201D");
}

QString container(const ChangeLocation& at) { return changeContainer(at); }

QString on(const ChangeLocation& at) {
    return (at.kind() == ChangeLocation::Kind::page ? QStringLiteral("on ") : QStringLiteral("in ")) + container(at);
}

QString from(const ChangeLocation& at) { return QStringLiteral("from ") + container(at); }

bool sameContainer(const ChangeLocation& a, const ChangeLocation& b) {
    return a.kind() == b.kind() && a.name() == b.name() && a.page() == b.page();
}

// What follows an entry from one layout to the other; empty for what cannot be told apart.
std::string keyOf(const ChangeSubject& subject) {
    switch (subject.kind()) {
    case ChangeSubject::Kind::app: return "a:" + subject.displayIdentifier();
    case ChangeSubject::Kind::folder: return "f:" + subject.folderName();
    case ChangeSubject::Kind::widget: return subject.widget() ? "w:" + subject.widget()->id() : std::string();
    case ChangeSubject::Kind::unknown: break;
    }
    return {};
}

ChangeSubject subjectOf(const tessellon::LayoutEntry& entry) {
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
std::map<std::string, Placed> places(const tessellon::HomeScreenLayout& layout) {
    std::map<std::string, Placed> found;
    std::set<std::string> twice;
    auto note = [&](ChangeSubject subject, ChangeLocation at) {
        const std::string key = keyOf(subject);
        if (key.empty() || twice.count(key)) return;
        if (!found.emplace(key, Placed{std::move(subject), std::move(at)}).second) {
            found.erase(key);
            twice.insert(key);
        }
    };
    auto walk = [&](const std::vector<tessellon::LayoutEntry>& entries, auto place) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto slot = std::int64_t(i + 1);
            note(subjectOf(entries[i]), place(slot));
            const auto* folder = entries[i].folder();
            if (!folder) continue;
            for (std::size_t p = 0; p < folder->pages.size(); ++p)
                for (std::size_t j = 0; j < folder->pages[p].size(); ++j)
                    note(subjectOf(folder->pages[p][j]),
                         ChangeLocation::folder(folder->displayName, std::int64_t(p + 1), std::int64_t(j + 1)));
        }
    };
    walk(layout.dock.entries, [](std::int64_t slot) { return ChangeLocation::dock(slot); });
    for (std::size_t p = 0; p < layout.pages.size(); ++p)
        walk(layout.pages[p].entries,
             [p](std::int64_t slot) { return ChangeLocation::page(std::int64_t(p + 1), slot); });
    return found;
}

QString named(const ChangeSubject& subject, const LayoutChange::Naming& naming, bool first = false) {
    return namedSubject(subject, naming, first);
}

QString pagesText(std::size_t count) {
    return count == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(count);
}

QString sentence(const LayoutChange& change, const LayoutChange::Naming& naming, const ChangePlaces& places) {
    switch (change.kind()) {
    case LayoutChange::Kind::moved: {
        const auto& c = *change.as<LayoutChange::Moved>();
        if (sameContainer(c.from, c.to))
            return named(c.subject, naming, true) + QStringLiteral(" is at ") +
                   places.cell(c.to, ChangePlaces::Side::after) + QLatin1Char(' ') + on(c.to) +
                   QStringLiteral(", not at ") + places.cell(c.from, ChangePlaces::Side::before) + QLatin1Char('.');
        return QStringLiteral("%1 is %2, not %3.").arg(named(c.subject, naming, true), on(c.to), on(c.from));
    }
    case LayoutChange::Kind::added: {
        const auto& c = *change.as<LayoutChange::Added>();
        return QStringLiteral("%1 appeared %2.").arg(named(c.subject, naming, true), on(c.to));
    }
    case LayoutChange::Kind::removed: {
        const auto& c = *change.as<LayoutChange::Removed>();
        return QStringLiteral("%1 is missing %2.").arg(named(c.subject, naming, true), from(c.from));
    }
    case LayoutChange::Kind::folderCreated: {
        const auto& c = *change.as<LayoutChange::FolderCreated>();
        QStringList members;
        for (const auto& member : c.contents) members << named(member, naming);
        QString text = QStringLiteral("Folder %1 appeared %2").arg(quotedName(c.name), on(c.at));
        if (!members.isEmpty()) text += QStringLiteral(", holding ") + members.join(QStringLiteral(", "));
        return text + QLatin1Char('.');
    }
    case LayoutChange::Kind::folderRemoved: {
        const auto& c = *change.as<LayoutChange::FolderRemoved>();
        return QStringLiteral("Folder %1 is missing %2.").arg(quotedName(c.name), from(c.from));
    }
    case LayoutChange::Kind::folderRenamed: {
        const auto& c = *change.as<LayoutChange::FolderRenamed>();
        return QStringLiteral("Folder %1 %2 is named %3.").arg(quotedName(c.from), on(c.at), quotedName(c.to));
    }
    case LayoutChange::Kind::widgetResized: {
        const auto& c = *change.as<LayoutChange::WidgetResized>();
        return QStringLiteral("%1 %2 is %3, not %4.")
            .arg(named(ChangeSubject::widget(c.widget), naming, true), on(c.at), QString::fromStdString(c.to),
                 QString::fromStdString(c.from));
    }
    case LayoutChange::Kind::modified: {
        const auto& c = *change.as<LayoutChange::Modified>();
        QStringList keys;
        for (const auto& key : c.keys) keys << QString::fromStdString(key);
        return QStringLiteral("%1 %2 differs in %3.")
            .arg(named(c.subject, naming, true), on(c.at), keys.join(QStringLiteral(", ")));
    }
    }
    return {};
}

const QString detailsOnly =
    QStringLiteral("The device differs in details of the same entries; the exact diff lists them.");

}  // namespace

namespace WriteOutcomePresentation {

Headline headline(bool verifiedClean, int expectedNormalizations, int /*unexpectedDifferences*/) {
    // The differences are counted in the sentences under it, which need not match the raw lines.
    if (!verifiedClean)
        return {Tone::bad, QStringLiteral("The device differs from what was written"),
                QStringLiteral("exclamationmark.triangle.fill")};
    if (expectedNormalizations <= 0)
        return {Tone::good, QStringLiteral("Verified clean"), QStringLiteral("checkmark.circle.fill")};
    const QString noun =
        expectedNormalizations == 1 ? QStringLiteral("normalization") : QStringLiteral("normalizations");
    return {Tone::caution, QStringLiteral("Applied with %1 predicted %2").arg(expectedNormalizations).arg(noun),
            QStringLiteral("checkmark.circle.trianglebadge.exclamationmark")};
}

QString normalizationsTitle(int count) {
    if (count == 1) return QStringLiteral("Predicted normalizations, sent versus read back (1 line)");
    return QStringLiteral("Predicted normalizations, sent versus read back (%1 lines)").arg(count);
}

QString transportText(tessellon::TransportKind transport) {
    if (transport == tessellon::TransportKind::network) return linkName(transport) + QStringLiteral(" (wireless)");
    return linkName(transport);
}

QStringList differencesInWords(const tessellon::HomeScreenLayout& expected, const tessellon::HomeScreenLayout& readBack,
                               const tessellon::LayoutChange::Naming& naming, const tessellon::DeviceMetrics& metrics) {
    const ChangePlaces cells(expected, readBack, metrics);
    QStringList words;
    if (expected.pages.size() != readBack.pages.size())
        words << QStringLiteral("The device shows %1, not %2.")
                     .arg(pagesText(readBack.pages.size()), pagesText(expected.pages.size()));

    // Two entries each where the other was meant to be: one sentence, not two moves.
    const auto before = places(expected);
    const auto after = places(readBack);
    std::set<std::string> swapped;
    for (const auto& [key, was] : before) {
        if (swapped.count(key)) continue;
        const auto now = after.find(key);
        if (now == after.end() || now->second.at == was.at) continue;
        for (const auto& [other, otherWas] : before) {
            if (other == key || swapped.count(other) || !(otherWas.at == now->second.at)) continue;
            const auto otherNow = after.find(other);
            if (otherNow == after.end() || !(otherNow->second.at == was.at)) continue;
            const QString pair =
                named(was.subject, naming, true) + QStringLiteral(" and ") + named(otherWas.subject, naming);
            words << (sameContainer(was.at, otherWas.at)
                          ? pair + QStringLiteral(" are swapped ") + on(was.at) + QLatin1Char('.')
                          : pair + QStringLiteral(" are swapped between ") + container(was.at) +
                                QStringLiteral(" and ") + container(otherWas.at) + QLatin1Char('.'));
            swapped.insert(key);
            swapped.insert(other);
            break;
        }
    }

    for (const auto& change : tessellon::LayoutChangeSummary::summarize(expected, readBack)) {
        if (const auto* moved = change.as<LayoutChange::Moved>(); moved && swapped.count(keyOf(moved->subject)))
            continue;
        // An app or folder is compared by what it is and where, not by its other keys.
        if (const auto* modified = change.as<LayoutChange::Modified>();
            modified && (modified->subject.kind() == ChangeSubject::Kind::app ||
                         modified->subject.kind() == ChangeSubject::Kind::folder))
            continue;
        words << sentence(change, naming, cells);
    }
    return words;
}

QStringList unexpectedInWords(const tessellon::WriteReport& report, const tessellon::LayoutChange::Naming& naming,
                              const tessellon::DeviceMetrics& metrics) {
    if (report.unexpectedDifferences.empty()) return {};
    if (!report.readBack) {
        const auto count = report.unexpectedDifferences.size();
        return {QStringLiteral("The device differs from what was expected in %1; the exact diff lists %2.")
                    .arg(count == 1 ? QStringLiteral("1 place") : QStringLiteral("%1 places").arg(count),
                         count == 1 ? QStringLiteral("it") : QStringLiteral("them"))};
    }
    const auto expected = tessellon::SpringBoardNormalization::predictedReadBack(
        report.plan.target, report.plan.baseline, report.plan.installedApps);
    QStringList words = differencesInWords(expected, *report.readBack, naming, metrics);
    if (words.isEmpty()) words << detailsOnly;
    return words;
}

QString uncleanSummary(const tessellon::WriteReport& report) {
    QString text =
        QStringLiteral("Sent ") +
        (report.plan.savedLayoutName ? QStringLiteral("saved layout ") + quotedName(*report.plan.savedLayoutName)
                                     : QStringLiteral("the requested layout")) +
        QLatin1Char('.');
    for (const auto& note : report.notes()) text += QLatin1Char(' ') + QString::fromStdString(note);
    return text + QStringLiteral(" Read back after it settled, the device differs from what was expected:");
}

QString snapshotName(const tessellon::Snapshot& snapshot, const DateTexts& dates) {
    return dates.abbreviatedDateStandardTime(snapshot.date);
}

QString uncleanAdvice(const tessellon::Snapshot& snapshot, const DateTexts& dates) {
    return QStringLiteral("The snapshot of ") + snapshotName(snapshot, dates) +
           QStringLiteral(
               " holds the home screen as it was before this write; Restore Snapshot\u2026 reviews putting it back. "
               "The device can also reset its own layout: Settings \u2192 General \u2192 Transfer or Reset iPhone "
               "\u2192 Reset \u2192 Reset Home Screen Layout.");
}

}  // namespace WriteOutcomePresentation

namespace PlanReviewPresentation {

QString title(const std::optional<std::string>& savedLayoutName, const std::optional<QString>& restoredSnapshot) {
    if (restoredSnapshot)
        return QStringLiteral("Review restoring the snapshot of ") + *restoredSnapshot +
               QStringLiteral(": nothing has been written yet");
    if (savedLayoutName)
        return QStringLiteral("Review saved layout \"") + isolated(QString::fromStdString(*savedLayoutName)) +
               QStringLiteral("\": nothing has been written yet");
    return QStringLiteral("Review changes: nothing has been written yet");
}

QString transportLabel(tessellon::TransportKind transport) {
    return QStringLiteral("Transport: ") + linkName(transport);
}

QString transportSymbol(tessellon::TransportKind transport) {
    return transport == tessellon::TransportKind::network ? QStringLiteral("wifi") : QStringLiteral("cable.connector");
}

QString changeCount(int count) {
    if (count == 1) return QStringLiteral("1 change");
    return QStringLiteral("%1 changes").arg(count);
}

QString metadataOnlyNote(int rawDifferences) {
    return QStringLiteral("No layout changes: %1 metadata-only difference(s). See the exact diff.").arg(rawDifferences);
}

QString exactDiffTitle(int rawDifferences) {
    if (rawDifferences == 1) return QStringLiteral("Exact diff (1 line)");
    return QStringLiteral("Exact diff (%1 lines)").arg(rawDifferences);
}

QString dropHeading(int apps, const QString& deviceName) {
    const bool one = apps == 1;
    return QStringLiteral("The phone is expected to drop %1 app%2 that %3 not installed on ")
               .arg(apps)
               .arg(one ? QString() : QStringLiteral("s"))
               .arg(one ? QStringLiteral("is") : QStringLiteral("are")) +
           isolated(deviceName) + QLatin1Char(':');
}

QString crossDeviceExplanation(const QString& deviceName) {
    return QStringLiteral(
               "App identifiers from the other device are accepted as real, not invented. Widgets from it are not "
               "carried over. Apps that are not installed on ") +
           isolated(deviceName) +
           QStringLiteral(
               " will be dropped by the phone and everything after each one shifts up; the read-back is checked "
               "against exactly that prediction, and anything else is reported as unexpected.");
}

QString noDropsNote(const QString& deviceName) {
    return QStringLiteral("Every app in this layout is installed on ") + isolated(deviceName) +
           QStringLiteral("; no drops are predicted.");
}

namespace {

// The page number of a "page[N]" path.
std::optional<std::int64_t> pageNumber(const std::string& path) {
    const QString text = QString::fromStdString(path);
    if (!text.startsWith(QLatin1String("page[")) || !text.endsWith(QLatin1Char(']'))) return std::nullopt;
    bool ok = false;
    const auto number = text.mid(5, text.size() - 6).toLongLong(&ok);
    if (!ok || number < 1) return std::nullopt;
    return number;
}

// "3", "3 and 5", "3–15", "2, 4 and 6–8": runs of following numbers joined by a dash.
QString numbersText(std::vector<std::int64_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList runs;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (j == i) runs << QString::number(numbers[i]);
        else if (j == i + 1) runs << QString::number(numbers[i]) << QString::number(numbers[j]);
        else runs << QString::number(numbers[i]) + QStringLiteral("\u2013") + QString::number(numbers[j]);
        i = j + 1;
    }
    if (runs.size() <= 1) return runs.join(QString());
    const QString last = runs.takeLast();
    return runs.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString emptyPagesLine(const std::vector<std::int64_t>& pages) {
    if (pages.size() == 1)
        return QStringLiteral("Page %1 is empty: the phone packs its pages together and will likely drop it "
                              "(untested; the check after the write may then find a difference).")
            .arg(pages.front());
    return QStringLiteral("Pages ") + numbersText(pages) +
           QStringLiteral(" are empty: the phone packs its pages together and will likely drop them (untested; the "
                          "check after the write may then find differences).");
}

}  // namespace

QStringList issueLines(const std::vector<tessellon::ValidationIssue>& issues) {
    std::vector<std::int64_t> emptyPages;
    for (const auto& issue : issues)
        if (issue.rule() == tessellon::ValidationRule::emptyPage)
            if (const auto page = pageNumber(issue.path())) emptyPages.push_back(*page);
    QStringList lines;
    bool told = false;
    for (const auto& issue : issues) {
        if (issue.rule() == tessellon::ValidationRule::emptyPage && pageNumber(issue.path())) {
            if (!std::exchange(told, true)) lines << emptyPagesLine(emptyPages);
            continue;
        }
        lines << QString::fromStdString(issue.description());
    }
    return lines;
}

}  // namespace PlanReviewPresentation

}  // namespace quorvane
