#pragma once

#include <QString>
#include <QStringList>

namespace quorvane::ui {

// Shows a file in the desktop's file manager (selected where the file manager can), never
// opening the file itself.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const QString& path) = 0;
};

// The file manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems); without a
// session bus, the containing folder opened by the desktop.
class DesktopFileRevealer final : public FileRevealer {
public:
    void reveal(const QString& path) override;
};

// Remembers what it was asked to reveal.
class RecordingFileRevealer final : public FileRevealer {
public:
    void reveal(const QString& path) override { revealed << path; }
    QStringList revealed;
};

}  // namespace quorvane::ui
