/*
 * Shows a file in the desktop's file manager by one of two routes. When the FileManager1 service
 * is registered on the session bus, it sends a ShowItems call. Otherwise, or when the bus is off
 * or the send fails, the folder opener is given the containing directory. The opener reports
 * through a callback, possibly after reveal has returned, and only a failure raises a warning
 * alert that carries the absolute path.
 */
#include "app/views/ui/file_revealer.h"

#include "app/views/ui/alert.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace quorvane::ui {

namespace {

// xdg-open runs the folder's handler and fails when there is none; it is left to finish on
// its own, since some file managers keep it until their window closes.
void openWithXdgOpen(const QString& folder, std::function<void(bool)> done) {
    // The process has no parent and deletes itself once it fails to start or finishes. Its
    // standard streams go to the null device, so it holds no pipes.
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({folder});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished, which reports them; a failed
        // start is the only case that never finishes.
        if (error != QProcess::FailedToStart) return;
        done(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) {
        // Success needs both a normal exit and exit code 0.
        done(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    process->start();
}

void explainNotShown(const QString& path) {
    auto* box = alert(QApplication::activeWindow(), QMessageBox::Warning, QStringLiteral("Show in File Manager"),
                      QStringLiteral("No file manager could show this file. Its path is below to copy."), path);
    box->setObjectName(QStringLiteral("reveal-failed"));
    box->setStandardButtons(QMessageBox::Ok);
    // The path in the informative text can be selected by mouse or keyboard so it can be copied.
    if (QLabel* label = alertInformativeLabel(box))
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // open() returns at once instead of running a nested loop as exec() would.
    box->open();
}

}  // namespace

DesktopFileRevealer::DesktopFileRevealer() : DesktopFileRevealer(true, openWithXdgOpen) {}

DesktopFileRevealer::DesktopFileRevealer(bool useBus, FolderOpener openFolder)
    : useBus_(useBus), openFolder_(std::move(openFolder)) {}

void DesktopFileRevealer::reveal(const QString& path) {
    const QFileInfo info(path);
    // The absolute path serves both the URL and the folder, so a relative path resolves against
    // the current directory.
    const QUrl file = QUrl::fromLocalFile(info.absoluteFilePath());
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (useBus_) {
        auto bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
            auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
            // ShowItems takes a list of file URIs and a startup id, which is left empty here.
            call << QStringList{file.toString()} << QString();
            // send() queues the call without awaiting a reply, so returning here means only that
            // the call was sent.
            if (bus.send(call)) return;
        }
    }
    // The path is copied into the callback because the callback may run after reveal has returned.
    const QString shown = info.absoluteFilePath();
    openFolder_(info.absolutePath(), [shown](bool opened) {
        if (!opened) explainNotShown(shown);
    });
}

}  // namespace quorvane::ui
