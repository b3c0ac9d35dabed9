#pragma once

#include "app/views/ui/file_revealer.h"

#include <QString>
#include <QStringList>

namespace quorvane::testing {

// Remembers what it was asked to reveal, in place of the desktop's file manager.
class RecordingFileRevealer final : public ui::FileRevealer {
public:
    void reveal(const QString& path) override { revealed << path; }
    QStringList revealed;
};

}  // namespace quorvane::testing
