#include "app/core/install_location.h"

#include <QDir>
#include <QFileInfo>

namespace quorvane {

// Looks for ../share/applications/<id>.desktop beside the program folder; it must be a regular
// file, and an empty folder never counts as installed.
bool isInstalledCopy(const QString& programFolder) {
    if (programFolder.isEmpty()) return false;
    const QDir bin(programFolder);
    return QFileInfo(bin.filePath(QStringLiteral("../share/applications/") +
                                  QLatin1String(desktopFileId.data(), static_cast<qsizetype>(desktopFileId.size())) +
                                  QStringLiteral(".desktop")))
        .isFile();
}

}  // namespace quorvane
