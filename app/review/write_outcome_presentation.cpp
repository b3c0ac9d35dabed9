#include "app/review/write_outcome_presentation.h"

#include "app/core/bidi.h"

namespace quorvane {

namespace {

// "USB", "Wi-Fi" or "unknown".
QString linkName(tessellon::TransportKind transport) { return QString::fromStdString(transport.rawValue()); }

}  // namespace

namespace WriteOutcomePresentation {

Headline headline(bool verifiedClean, int expectedNormalizations, int unexpectedDifferences) {
    if (!verifiedClean)
        return {Tone::bad, QStringLiteral("Unclean: %1 unexpected difference(s)").arg(unexpectedDifferences),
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

}  // namespace WriteOutcomePresentation

namespace PlanReviewPresentation {

QString title(const std::optional<std::string>& savedLayoutName) {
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

}  // namespace PlanReviewPresentation

}  // namespace quorvane
