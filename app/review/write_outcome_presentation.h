#pragma once

#include "app/review/date_texts.h"
#include "tessellon/operations/layout_change.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The headline of a finished write.
namespace WriteOutcomePresentation {

enum class Tone { good, caution, bad };

struct Headline {
    Tone tone;
    QString title;
    QString systemImage;
    friend bool operator==(const Headline&, const Headline&) = default;
};

Headline headline(bool verifiedClean, int expectedNormalizations, int unexpectedDifferences);

// "Predicted normalizations, sent versus read back (<n> line(s))".
QString normalizationsTitle(int count);
// The link a write went over: "USB", "Wi-Fi (wireless)" or "unknown".
QString transportText(tessellon::TransportKind transport);

// How `readBack` differs from the `expected` layout, a sentence each, places counted from 1:
// "Calendar and Notes are swapped on page 1.", "Mail is in the dock, not on page 2.",
// "Maps is missing from page 1.", "Clock appeared on page 2.". Subjects are named by `naming`.
QStringList differencesInWords(const tessellon::HomeScreenLayout& expected, const tessellon::HomeScreenLayout& readBack,
                               const tessellon::LayoutChange::Naming& naming);
// An unclean report's differences in words, against the read-back the device was predicted
// to give; without its read-back, how many there are.
QStringList unexpectedInWords(const tessellon::WriteReport& report, const tessellon::LayoutChange::Naming& naming);
// What an unclean write sent, and that what follows is how the device differs.
QString uncleanSummary(const tessellon::WriteReport& report);
// The pre-write snapshot as the Snapshots sheet names it: its date, seconds included.
QString snapshotName(const tessellon::Snapshot& snapshot, const DateTexts& dates);
// What an unclean write leaves the person to do, naming the snapshot that undoes it.
QString uncleanAdvice(const tessellon::Snapshot& snapshot, const DateTexts& dates);

}  // namespace WriteOutcomePresentation

// The fixed texts of the review shown before a write.
namespace PlanReviewPresentation {

// `restoredSnapshot`: the name of the snapshot the plan puts back ("Review restoring the
// snapshot of <date>: …").
QString title(const std::optional<std::string>& savedLayoutName,
              const std::optional<QString>& restoredSnapshot = std::nullopt);
// "Transport: USB"
QString transportLabel(tessellon::TransportKind transport);
// "wifi" for a wireless link, "cable.connector" otherwise.
QString transportSymbol(tessellon::TransportKind transport);
// "1 change", "<n> changes".
QString changeCount(int count);
QString metadataOnlyNote(int rawDifferences);
QString exactDiffTitle(int rawDifferences);
QString dropHeading(int apps, const QString& deviceName);
QString crossDeviceExplanation(const QString& deviceName);
QString noDropsNote(const QString& deviceName);
// The issues a line each, in their order, except that the empty pages are told once, where
// the first of them stands, with their numbers: "Pages 3–15 are empty: …".
QStringList issueLines(const std::vector<tessellon::ValidationIssue>& issues);

}  // namespace PlanReviewPresentation

}  // namespace quorvane
