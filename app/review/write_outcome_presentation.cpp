#include "app/review/write_outcome_presentation.h"

#include "app/core/bidi.h"
#include "tessellon/verification/difference_sentences.h"

#include <vector>

namespace quorvane {

namespace {

// "USB", "Wi-Fi" or "unknown".
QString linkName(tessellon::TransportKind transport) { return QString::fromStdString(transport.rawValue()); }

QString quotedName(const std::string& name) {
    return QStringLiteral("\u201C") + isolated(QString::fromStdString(name)) + QStringLiteral("\u201D");
}

// The library's sentence with each name isolated, so a right-to-left name keeps to itself.
QString joined(const tessellon::Sentence& sentence) {
    QString text;
    for (const auto& piece : sentence.pieces()) {
        const QString part = QString::fromStdString(piece.text);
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
                               const tessellon::LayoutChange::Naming& naming) {
    return joined(tessellon::differencesInWords(expected, readBack, naming));
}

QStringList unexpectedInWords(const tessellon::WriteReport& report, const tessellon::LayoutChange::Naming& naming) {
    return joined(tessellon::unexpectedInWords(report, naming));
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
