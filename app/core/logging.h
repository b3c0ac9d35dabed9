#pragma once

#include <QLoggingCategory>

namespace quorvane {

Q_DECLARE_LOGGING_CATEGORY(lcConnection)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcMigration)
Q_DECLARE_LOGGING_CATEGORY(lcIcons)
Q_DECLARE_LOGGING_CATEGORY(lcLayouts)
Q_DECLARE_LOGGING_CATEGORY(lcHistory)

// Every line logged from here on reaches the handler before it (stderr, as Qt writes it) inert,
// as the command-line tool prints: a device's name or a file's words quoted in a line cannot
// drive the terminal or start a line of their own. Returns that handler, to put back.
QtMessageHandler installInertLog();

}  // namespace quorvane
