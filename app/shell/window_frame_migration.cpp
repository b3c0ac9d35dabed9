/*
 * Runs a one-time settings migration. It reads the saved main-window frame, takes its fourth field
 * as the height, and removes the entry when it is below minimumHeight. The done flag is set in
 * every case but an unreadable frame, so that case is tried again at the next launch. Each case is
 * logged and returned with its height or its raw text.
 */
#include "app/shell/window_frame_migration.h"

#include "app/core/logging.h"

#include <QSettings>
#include <QStringList>

#include <cmath>

namespace quorvane {

QString savedFrameKey() { return QStringLiteral("NSWindow Frame ") + QString::fromLatin1(mainWindowAutosaveName); }

namespace {

QString wholePoints(double height) {
    // The fraction is dropped; values that are not finite are shown as they are.
    if (!std::isfinite(height)) return QString::number(height);
    // The cast truncates toward zero: 766.9 is logged as "766".
    return QString::number(static_cast<long long>(height));
}

}  // namespace

WindowFrameMigration::Outcome WindowFrameMigration::run(QSettings& defaults) {
    if (defaults.value(QString::fromLatin1(doneKey)).toBool()) return {Outcome::Kind::alreadyRan, 0, {}};

    const QString key = savedFrameKey();
    if (!defaults.contains(key)) {
        // Having no frame is final, so the migration is marked done.
        defaults.setValue(QString::fromLatin1(doneKey), true);
        qCInfo(lcMigration, "%s", "no saved window frame; nothing to migrate");
        return {Outcome::Kind::noSavedFrame, 0, {}};
    }
    const QString frame = defaults.value(key).toString();
    const QStringList pieces = frame.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool readable = false;
    // With fewer than four fields, readable stays false. "0 0 800 600 …" gives a height of 600.
    const double height = pieces.size() >= 4 ? pieces[3].toDouble(&readable) : 0;
    if (!readable) {
        qCCritical(lcMigration, "%s", "saved window frame could not be parsed; leaving it alone until next launch");
        return {Outcome::Kind::unparseable, 0, frame};
    }
    defaults.setValue(QString::fromLatin1(doneKey), true);
    // A height of 600 is cleared; exactly 767 is kept.
    if (height < minimumHeight) {
        defaults.remove(key);
        qCInfo(lcMigration, "%s",
               qUtf8Printable(QStringLiteral("cleared a %1 pt saved window frame, too short for a full page; the "
                                             "window opens at its default size")
                                  .arg(wholePoints(height))));
        return {Outcome::Kind::cleared, height, {}};
    }
    qCInfo(lcMigration, "%s",
           qUtf8Printable(QStringLiteral("saved window frame is %1 pt tall, enough for a full page; leaving it alone")
                              .arg(wholePoints(height))));
    return {Outcome::Kind::leftAlone, height, {}};
}

}  // namespace quorvane
