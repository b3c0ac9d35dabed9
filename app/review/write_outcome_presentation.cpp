/*
 * Words the review shown before a write and the outcome shown after it. WriteOutcomePresentation
 * picks a headline's tone, title and symbol from the verification result, and turns the library's
 * difference sentences into lines of text. PlanReviewPresentation builds the fixed review texts
 * and folds every empty-page issue into one line that lists the page numbers as runs. Sentence
 * pieces and names pass through shownText, and device and layout names also through isolated, so a
 * right-to-left name stays inside its own span.
 */
#include "app/review/write_outcome_presentation.h"

#include "app/core/bidi.h"
#include "app/core/shown_text.h"
#include "tessellon/verification/difference_sentences.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

// "USB", "Wi-Fi" or "unknown".
QString linkName(tessellon::TransportKind transport) { return QString::fromStdString(transport.rawValue()); }

// The curly quotes sit outside the isolation, so they stay on either side of the name in any
// direction.
QString quotedName(const std::string& name) {
    return QStringLiteral("\u201C") + isolated(shownText(name)) + QStringLiteral("\u201D");
}

// The library's sentence with each name isolated, so a right-to-left name keeps to itself.
QString joined(const tessellon::Sentence& sentence) {
    QString text;
    // Only pieces marked as names are isolated; the connecting words flow with the rest of the
    // sentence.
    for (const auto& piece : sentence.pieces()) {
        const QString part = shownText(piece.text);
        text += piece.isName ? isolated(part) : part;
    }
    return text;
}

QStringList joined(const std::vector<tessellon::Sentence>& sentences) {
    QStringList text;
    for (const auto& sentence : sentences) text << joined(sentence);
    return text;
}

}  // namespace

namespace WriteOutcomePresentation {

// An unclean result wins over any count of normalizations, and a count of zero or less is clean.
// For example, a clean result with 2 gives the caution headline "Applied with 2 predicted
// normalizations", and with 1 the singular noun.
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
    // The singular is used for exactly 1 only; 0 reads "(0 lines)".
    if (count == 1) return QStringLiteral("Predicted normalizations, sent versus read back (1 line)");
    return QStringLiteral("Predicted normalizations, sent versus read back (%1 lines)").arg(count);
}

QString transportText(tessellon::TransportKind transport) {
    // Only the network kind gets the wireless note; every other kind is the raw link name as it
    // stands.
    if (transport == tessellon::TransportKind::network) return linkName(transport) + QStringLiteral(" (wireless)");
    return linkName(transport);
}

QStringList differencesInWords(const tessellon::HomeScreenLayout& expected, const tessellon::HomeScreenLayout& readBack,
                               const tessellon::LayoutChange::Naming& naming) {
    return joined(tessellon::differencesInWords(expected, readBack, naming));
}

QStringList unexpectedInWords(const tessellon::WriteReport& report, const tessellon::LayoutChange::Naming& naming) {
    return joined(tessellon::unexpectedInWords(report, naming));
}

QString uncleanSummary(const tessellon::WriteReport& report) {
    // The layout is named in quotes when the plan came from a saved layout, and otherwise a
    // generic phrase is used. Each report note follows as its own sentence after one space, and
    // then the lead-in to the differences.
    QString text =
        QStringLiteral("Sent ") +
        (report.plan.savedLayoutName ? QStringLiteral("saved layout ") + quotedName(*report.plan.savedLayoutName)
                                     : QStringLiteral("the requested layout")) +
        QLatin1Char('.');
    for (const auto& note : report.notes()) text += QLatin1Char(' ') + shownText(note);
    return text + QStringLiteral(" Read back after it settled, the device differs from what was expected:");
}

QString snapshotName(const tessellon::Snapshot& snapshot, const DateTexts& dates) {
    // Only the snapshot's date reaches the name, worded by the given DateTexts.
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

// A restored snapshot takes precedence over a saved layout name when both are given.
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
    // Anything but network, unknown included, gets the cable symbol.
    return transport == tessellon::TransportKind::network ? QStringLiteral("wifi") : QStringLiteral("cable.connector");
}

QString changeCount(int count) {
    if (count == 1) return QStringLiteral("1 change");
    return QStringLiteral("%1 changes").arg(count);
}

// The count is inserted as it stands; "(s)" covers both one and many.
QString metadataOnlyNote(int rawDifferences) {
    return QStringLiteral("No layout changes: %1 metadata-only difference(s). See the exact diff.").arg(rawDifferences);
}

QString exactDiffTitle(int rawDifferences) {
    if (rawDifferences == 1) return QStringLiteral("Exact diff (1 line)");
    return QStringLiteral("Exact diff (%1 lines)").arg(rawDifferences);
}

QString dropHeading(int apps, const QString& deviceName) {
    const bool one = apps == 1;
    // One app reads "1 app that is"; any other count, zero included, takes "apps that are".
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
    // Only the exact form "page[N]" passes. mid(5, size - 6) takes what lies between "page[" and
    // "]", so "page[12]" gives 12. A non-number, or a number below 1, is refused.
    if (!text.startsWith(QLatin1String("page[")) || !text.endsWith(QLatin1Char(']'))) return std::nullopt;
    bool ok = false;
    const auto number = text.mid(5, text.size() - 6).toLongLong(&ok);
    if (!ok || number < 1) return std::nullopt;
    return number;
}

// "3", "3 and 5", "3–15", "2, 4 and 6–8": runs of following numbers joined by a dash.
QString numbersText(std::vector<std::int64_t> numbers) {
    // Sorting and removing repeats first lets a run be found by each number following the one
    // before it by exactly one.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList runs;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        // A run of one is a single number, and a run of two is written as two separate numbers,
        // not with a dash: 4, 5 gives "4 and 5", while 6, 7, 8 gives "6–8".
        if (j == i) runs << QString::number(numbers[i]);
        else if (j == i + 1) runs << QString::number(numbers[i]) << QString::number(numbers[j]);
        else runs << QString::number(numbers[i]) + QStringLiteral("\u2013") + QString::number(numbers[j]);
        i = j + 1;
    }
    // Zero or one run needs no joining; with more, the last run is joined by "and". For example,
    // 2, 4, 6, 7, 8 gives the runs "2", "4", "6–8" and then "2, 4 and 6–8".
    if (runs.size() <= 1) return runs.join(QString());
    const QString last = runs.takeLast();
    return runs.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString emptyPagesLine(const std::vector<std::int64_t>& pages) {
    // Exactly one collected page is worded in the singular; more go through numbersText in the
    // plural.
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
    // The first pass gathers the number of every empty-page issue whose path can be read, so that
    // the single line can name all of them.
    std::vector<std::int64_t> emptyPages;
    for (const auto& issue : issues)
        if (issue.rule() == tessellon::ValidationRule::emptyPage)
            if (const auto page = pageNumber(issue.path())) emptyPages.push_back(*page);
    QStringList lines;
    bool told = false;
    for (const auto& issue : issues) {
        // This is the same test as in the first pass, so an empty-page issue with a path that
        // cannot be read keeps its own description line.
        if (issue.rule() == tessellon::ValidationRule::emptyPage && pageNumber(issue.path())) {
            // std::exchange returns the old flag, so the combined line goes in at the first
            // empty-page issue only, and later ones add nothing.
            if (!std::exchange(told, true)) lines << emptyPagesLine(emptyPages);
            continue;
        }
        lines << shownText(issue.description());
    }
    return lines;
}

}  // namespace PlanReviewPresentation

}  // namespace quorvane
