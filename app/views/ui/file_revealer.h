#pragma once

#include <QString>

#include <functional>

namespace quorvane::ui {

// Shows a file in the desktop's file manager (selected where the file manager can), never
// opening the file itself.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const QString& path) = 0;
};

// The file manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems); without one,
// the containing folder opened by the desktop. When nothing can show it, an alert says so and
// gives the path to copy.
class DesktopFileRevealer final : public FileRevealer {
public:
    // Opens `folder` and reports, perhaps later, whether anything did.
    using FolderOpener = std::function<void(const QString& folder, std::function<void(bool opened)> done)>;

    // Defaults: the session bus, and xdg-open for the folder.
    DesktopFileRevealer();
    DesktopFileRevealer(bool useBus, FolderOpener openFolder);
    void reveal(const QString& path) override;

private:
    bool useBus_ = true;
    FolderOpener openFolder_;
};

}  // namespace quorvane::ui
