/*
 * Turns the values of one write history entry into the texts and symbols a row shows, with no
 * state of its own. It gives badges for verification and author, sentences for an outcome with no
 * listed changes, a note on what a diff was measured against, and a count line. Sentences that
 * depend on the device read branch on the CurrentLayout: missing or fresh means the read is still
 * under way, otherwise its unavailable reason picks the wording. differencesSeen counts a swap as
 * one by pairing reversed "old -> new" messages at places that share a key.
 */
#include "app/history/write_history_presentation.h"

#include "app/core/bidi.h"

namespace quorvane::WriteHistoryPresentation {

using tessellon::SnapshotProvenance;
using tessellon::WriteHistoryEntry;
using tessellon::WriteVerification;
using Outcome = WriteHistoryEntry::Outcome;

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The library's words for a verdict, as a badge starts them.
QString sentenceCase(const std::string& words) {
    QString result = text(words);
    // Only the first character is raised; an empty text comes back unchanged.
    if (!result.isEmpty()) result[0] = result[0].toUpper();
    return result;
}

bool hasLayoutChanges(const Outcome& outcome) {
    // A changes outcome with an empty list counts as no layout change, and outcomeText words it
    // instead.
    return outcome.kind() == Outcome::Kind::changes && !outcome.changeList().empty();
}

}  // namespace

Badge verificationBadge(const WriteVerification& verification) {
    switch (verification.kind()) {
    case WriteVerification::Kind::clean:
        return {QStringLiteral("Verified clean"), QStringLiteral("checkmark.circle.fill")};
    case WriteVerification::Kind::unclean:
        return {QStringLiteral("Unclean: %1 unexpected difference(s)").arg(verification.count()),
                QStringLiteral("exclamationmark.triangle.fill")};
    case WriteVerification::Kind::notSent:
        return {sentenceCase(verification.words()), QStringLiteral("xmark.circle.fill")};
    // unknown, and any kind the switch does not name, ends at the question-mark badge below with
    // the library's words.
    case WriteVerification::Kind::unknown: break;
    }
    return {sentenceCase(verification.words()), QStringLiteral("questionmark.circle")};
}

Badge verificationBadge(const WriteVerification& verification,
                        const std::vector<tessellon::LayoutDifference>& unexpected) {
    // The count is redone only for an unclean write with listed differences; otherwise the
    // verification alone decides the badge.
    if (verification.kind() != WriteVerification::Kind::unclean || unexpected.empty())
        return verificationBadge(verification);
    return verificationBadge(WriteVerification::unclean(differencesSeen(unexpected)));
}

namespace {

// The two values of a "<old> -> <new>" message, and the place's key (what follows its last
// index: ".displayIdentifier"); nothing for any other line.
struct Exchange {
    std::string key;
    std::string from;
    std::string to;
};

std::optional<Exchange> exchangeOf(const tessellon::LayoutDifference& difference) {
    const std::string separator = " -> ";
    const auto at = difference.message.find(separator);
    // The separator must occur exactly once; a message with none, or with a second one, is not an
    // exchange.
    if (at == std::string::npos || difference.message.find(separator, at + 1) != std::string::npos) return std::nullopt;
    const auto lastIndex = difference.path.rfind(']');
    // A path with no ']' has no key, so its line can never be paired.
    if (lastIndex == std::string::npos) return std::nullopt;
    // For example, path "x[3].displayIdentifier" with message "A -> B" gives key
    // ".displayIdentifier", from "A" and to "B".
    return Exchange{difference.path.substr(lastIndex + 1), difference.message.substr(0, at),
                    difference.message.substr(at + separator.size())};
}

}  // namespace

std::int64_t differencesSeen(const std::vector<tessellon::LayoutDifference>& differences) {
    std::vector<std::optional<Exchange>> exchanges;
    exchanges.reserve(differences.size());
    for (const auto& difference : differences) exchanges.push_back(exchangeOf(difference));
    std::vector<bool> paired(differences.size(), false);
    // The count starts at one per line and loses one for each pair found, so a line that is not an
    // exchange always counts as one.
    auto seen = static_cast<std::int64_t>(differences.size());
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        // A line whose old and new values match cannot be half of a swap.
        if (paired[i] || !exchanges[i] || exchanges[i]->from == exchanges[i]->to) continue;
        for (std::size_t j = i + 1; j < exchanges.size(); ++j) {
            if (paired[j] || !exchanges[j]) continue;
            const auto& a = *exchanges[i];
            const auto& b = *exchanges[j];
            // A pair needs the same key and reversed values. Each line joins at most one pair, and
            // the first match wins: A -> B, B -> A, A -> B at one key gives 3 - 1 = 2.
            if (a.key != b.key || a.from != b.to || a.to != b.from) continue;
            paired[i] = paired[j] = true;
            --seen;
            break;
        }
    }
    return seen;
}

std::optional<QString> outcomeText(const Outcome& outcome, const QString& name,
                                   const std::optional<CurrentLayout>& current) {
    // The name is passed through isolated once and then joined into every sentence below.
    const QString deviceName = isolated(name);
    switch (outcome.kind()) {
    case Outcome::Kind::changes: {
        if (!outcome.changeList().empty()) return std::nullopt;
        const auto m = outcome.rawDifferenceCount();
        // m counts the exact diff's lines; above zero the differences were metadata only. With m =
        // 1 the text reads "1 metadata-only difference".
        if (m > 0) {
            const QString noun = m == 1 ? QStringLiteral("difference") : QStringLiteral("differences");
            return QStringLiteral("No layout changes; %1 metadata-only %2 (fields the device re-populates, such as "
                                  "names and versions).")
                .arg(m)
                .arg(noun);
        }
        // No listed change and no raw difference means the two compared states match exactly.
        return QStringLiteral(
            "No lasting change: the later state is identical. The write was a no-op, was undone before the next "
            "write, or did not land; the snapshot cannot tell which.");
    }
    case Outcome::Kind::unreadable: return text(outcome.reason());
    // notRecorded falls through to wording chosen by the state of the device read.
    case Outcome::Kind::notRecorded: break;
    }
    // Built by joining pieces, so a device name holding "%1" stays as it is. A fresh read not yet
    // measured against is the check still under way, not a device to connect.
    if (!current || current->isFresh()) {
        return QStringLiteral("Checking: reading ") + deviceName +
               QStringLiteral(" as it is now to see what this write left behind\u2026");
    }
    if (!current->isFresh()) {
        // editorBusy and readFailed quote their detail in parentheses; notConnected and any value
        // not named end at the connect message below.
        switch (current->unavailable()) {
        case CurrentLayout::Unavailable::editorBusy:
            return QStringLiteral("Not checked: Quorvane was busy with ") + deviceName + QStringLiteral(" (") +
                   current->detail() +
                   QStringLiteral(
                       ") when this list was read, so no second read was made. It is the newest write, so no later "
                       "snapshot exists to compare against. Open History again once the editor is idle.");
        case CurrentLayout::Unavailable::readFailed:
            return QStringLiteral("Could not check: reading ") + deviceName + QStringLiteral(" failed (") +
                   current->detail() +
                   QStringLiteral(
                       "). It is the newest write, so no later snapshot exists to compare against. Open History "
                       "again when ") +
                   deviceName + QStringLiteral(" is reachable.");
        case CurrentLayout::Unavailable::notConnected: break;
        }
    }
    return QStringLiteral(
               "What this write did is not on disk: it is the newest write, so no later snapshot exists to compare "
               "against. Connect to ") +
           deviceName + QStringLiteral(" and open History again to compare with the phone as it is now.");
}

std::optional<QString> recordedChangesNote(const WriteHistoryEntry& entry, const QString& name,
                                           const std::optional<CurrentLayout>& current) {
    // There is no note while the read is pending or fresh, or when the entry keeps no recorded
    // changes. Unlike outcomeText, notConnected gets its own sentence here.
    if (!current || current->isFresh() || !entry.recordedChanges()) return std::nullopt;
    const QString deviceName = isolated(name);
    const QString lead = QStringLiteral("As this write's report recorded them when it was made. ");
    switch (current->unavailable()) {
    case CurrentLayout::Unavailable::editorBusy:
        return lead + QStringLiteral("Quorvane was busy with ") + deviceName + QStringLiteral(" (") +
               current->detail() +
               QStringLiteral(") when this list was read, so the phone as it is now was not compared. Open History "
                              "again once the editor is idle.");
    case CurrentLayout::Unavailable::readFailed:
        return lead + QStringLiteral("Reading ") + deviceName + QStringLiteral(" failed (") + current->detail() +
               QStringLiteral("), so the phone as it is now was not compared. Open History again when ") + deviceName +
               QStringLiteral(" is reachable.");
    case CurrentLayout::Unavailable::notConnected: break;
    }
    return lead + deviceName +
           QStringLiteral(" is not connected, so the phone as it is now was not compared. Connect to ") + deviceName +
           QStringLiteral(" and open History again to compare with it.");
}

std::optional<QString> comparandNote(const Outcome& outcome, const DateFormatter& formatDate) {
    // Any changes outcome gets a note, even one with an empty change list; every other kind gets
    // none.
    if (outcome.kind() != Outcome::Kind::changes) return std::nullopt;
    const auto& comparand = outcome.comparedTo();
    if (comparand.kind() == WriteHistoryEntry::Comparand::Kind::device) {
        return QStringLiteral(
            "Measured against the device as it was read when this list was loaded, not against the editor's copy. "
            "Anything rearranged by hand on the phone since the write is included.");
    }
    // Any comparand other than the device is taken as the next snapshot, and the caller's
    // formatter renders its date.
    return QStringLiteral("Measured against the next snapshot, taken ") + formatDate(comparand.date()) +
           QStringLiteral(
               " before the following write. Anything rearranged by hand on the phone in between is included.");
}

std::optional<QString> countLine(const Outcome& outcome) {
    // n counts listed changes and m the exact diff's lines, and each gets its own singular or
    // plural; n = 3, m = 1 gives "3 changes" and "1 line".
    if (!hasLayoutChanges(outcome)) return std::nullopt;
    const auto n = static_cast<qint64>(outcome.changeList().size());
    const auto m = outcome.rawDifferenceCount();
    return QStringLiteral("%1 %2 \u00B7 exact diff %3 %4")
        .arg(n)
        .arg(n == 1 ? QStringLiteral("change") : QStringLiteral("changes"))
        .arg(m)
        .arg(m == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

ActorStyle actorStyle(const SnapshotProvenance& provenance) {
    const Badge unknown{QStringLiteral("UNKNOWN"), QStringLiteral("questionmark")};
    switch (provenance.kind()) {
    case SnapshotProvenance::Kind::app:
        // Only app, the two agent kinds and cli have badges of their own, and of these only cli is
        // drawn with a dashed outline.
        return {{QStringLiteral("APP"), QStringLiteral("macwindow")}, ActorTint::accent, false};
    case SnapshotProvenance::Kind::agent:
    case SnapshotProvenance::Kind::agentRestore:
        return {{QStringLiteral("AGENT"), QStringLiteral("sparkles")}, ActorTint::purple, false};
    case SnapshotProvenance::Kind::cli:
        return {{QStringLiteral("CLI"), QStringLiteral("terminal")}, ActorTint::gray, true};
    case SnapshotProvenance::Kind::restore:
    // restore, unlabeled and unrecognized, like any kind the switch does not name, share the gray,
    // dashed UNKNOWN badge.
    case SnapshotProvenance::Kind::unlabeled:
    case SnapshotProvenance::Kind::unrecognized: break;
    }
    return {unknown, ActorTint::gray, true};
}

QString describe(const std::optional<CurrentLayout>& current) {
    // Each state maps to one fixed phrase. A missing value means the read has not answered yet,
    // and notConnected falls through to the no-editor phrase.
    if (!current) return QStringLiteral("nothing yet (still reading)");
    if (current->isFresh()) return QStringLiteral("a fresh device read");
    switch (current->unavailable()) {
    case CurrentLayout::Unavailable::editorBusy:
        return QStringLiteral("nothing (editor busy: ") + current->detail() + QStringLiteral(")");
    case CurrentLayout::Unavailable::readFailed:
        return QStringLiteral("nothing (read failed: ") + current->detail() + QStringLiteral(")");
    case CurrentLayout::Unavailable::notConnected: break;
    }
    return QStringLiteral("nothing (no editor for this device)");
}

}  // namespace quorvane::WriteHistoryPresentation
