#pragma once

// Words and symbols of one write history row, as pure functions of the entry's values.

#include "app/history/current_layout_equality.h"

#include "tessellon/model/date.h"
#include "tessellon/snapshots/snapshot_provenance.h"
#include "tessellon/snapshots/write_history.h"
#include "tessellon/state/layout_diff.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane::WriteHistoryPresentation {

struct Badge {
    QString text;
    QString systemImage;
    friend bool operator==(const Badge&, const Badge&) = default;
};

// How an author badge is tinted.
enum class ActorTint { accent, purple, gray };

struct ActorStyle {
    Badge badge;
    ActorTint tint = ActorTint::gray;
    bool dashedOutline = false;
    friend bool operator==(const ActorStyle&, const ActorStyle&) = default;
};

// "abbreviated date, shortened time" in the user's locale; the app passes its date texts.
using DateFormatter = std::function<QString(tessellon::Date)>;

Badge verificationBadge(const tessellon::WriteVerification& verification);
// An unclean write's badge counting what a person sees in `unexpected`: two entries swapped
// are one difference, not the two places they left.
Badge verificationBadge(const tessellon::WriteVerification& verification,
                        const std::vector<tessellon::LayoutDifference>& unexpected);

// The differences as a person counts them: a pair "A" -> "B" and "B" -> "A" at two places of
// one kind (the same key) is one swap; every other line is one.
std::int64_t differencesSeen(const std::vector<tessellon::LayoutDifference>& differences);

// Nothing when the row lists changes instead.
std::optional<QString> outcomeText(const tessellon::WriteHistoryEntry::Outcome& outcome, const QString& deviceName,
                                   const std::optional<CurrentLayout>& current);

// What leads the changes the newest write's report recorded, when the device was not read to
// compare it with (not connected, busy or unreadable); nothing while it is still being read, or
// when the record keeps no report.
std::optional<QString> recordedChangesNote(const tessellon::WriteHistoryEntry& entry, const QString& deviceName,
                                           const std::optional<CurrentLayout>& current);

std::optional<QString> comparandNote(const tessellon::WriteHistoryEntry::Outcome& outcome,
                                     const DateFormatter& formatDate);

std::optional<QString> countLine(const tessellon::WriteHistoryEntry::Outcome& outcome);

// The author kind of a write: words, symbol, tint and outline.
ActorStyle actorStyle(const tessellon::SnapshotProvenance& provenance);

// The comparison state as the history's opening log line names it.
QString describe(const std::optional<CurrentLayout>& current);

}  // namespace quorvane::WriteHistoryPresentation
