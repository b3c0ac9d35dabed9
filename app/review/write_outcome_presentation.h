#pragma once

#include "tessellon/transport/transport_error.h"

#include <QString>

#include <optional>
#include <string>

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

}  // namespace WriteOutcomePresentation

// The fixed texts of the review shown before a write.
namespace PlanReviewPresentation {

QString title(const std::optional<std::string>& savedLayoutName);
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

}  // namespace PlanReviewPresentation

}  // namespace quorvane
