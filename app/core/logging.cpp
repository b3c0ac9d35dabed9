/*
 * Passes every Qt log line through shownText, then on to the handler that was installed before, or
 * to stderr when there was none, and defines the app's logging categories. The earlier handler
 * sits in an atomic because the message handler runs on whichever thread logs.
 */
#include "app/core/logging.h"

#include "app/core/shown_text.h"

#include <atomic>
#include <cstdio>

namespace quorvane {

Q_LOGGING_CATEGORY(lcConnection, "com.fennimoor.quorvane.connection")
Q_LOGGING_CATEGORY(lcApp, "com.fennimoor.quorvane.app")
Q_LOGGING_CATEGORY(lcMigration, "com.fennimoor.quorvane.migration")
Q_LOGGING_CATEGORY(lcIcons, "com.fennimoor.quorvane.icons")
Q_LOGGING_CATEGORY(lcLayouts, "com.fennimoor.quorvane.layouts")
Q_LOGGING_CATEGORY(lcHistory, "com.fennimoor.quorvane.history")

namespace {

// Stays null until installInertLog records an earlier handler; writeInert then formats and writes
// the line itself.
std::atomic<QtMessageHandler> written{nullptr};

void writeInert(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const QString shown = shownText(text.toStdString());
    if (const QtMessageHandler next = written.load()) {
        next(type, context, shown);
        return;
    }
    // With no earlier handler, the line is formatted with Qt's message pattern and the newline is
    // added here, since qFormatLogMessage gives none.
    std::fputs(qPrintable(qFormatLogMessage(type, context, shown) + QLatin1Char('\n')), stderr);
}

}  // namespace

QtMessageHandler installInertLog() {
    const QtMessageHandler before = qInstallMessageHandler(writeInert);
    // Installed twice, it must not hand lines to itself.
    if (before != writeInert) written.store(before);
    return before;
}

}  // namespace quorvane
