#pragma once

#include "app/review/date_texts.h"
#include "app/review/saved_layouts_presentation.h"

#include <QWidget>

#include <filesystem>
#include <functional>

class QHBoxLayout;
class QPushButton;
class QToolButton;

namespace quorvane {

// The actions a row hands back to the window, each with the row's record (or file).
struct SavedLayoutRowActions {
    std::function<void(const tessellon::SavedLayout&)> onStage;
    std::function<void(const tessellon::SavedLayout&)> onApply;
    std::function<void(const tessellon::SavedLayout&)> onApplyAnyway;
    std::function<void(const tessellon::SavedLayout&)> onRename;
    std::function<void(const tessellon::SavedLayout&)> onDelete;
    std::function<void(const std::filesystem::path&)> onReveal;
    std::function<void(const tessellon::SavedLayout&)> onRevealRecord;
};

// One entry of the saved layouts list, offering only the actions that fit its kind.
class SavedLayoutRowView : public QWidget {
public:
    SavedLayoutRowView(SavedLayoutRow row, bool editorBusy, const DateTexts& dates, SavedLayoutRowActions actions,
                       QWidget* parent = nullptr);

    const SavedLayoutRow& row() const { return row_; }
    // The "Captured <date>, <capture>" line.
    static QString capturedLine(const tessellon::SavedLayout& layout, const DateTexts& dates);

private:
    // The widgets of each kind of row, after the line's own.
    void addThisDevice(QHBoxLayout* line, bool editorBusy, const DateTexts& dates);
    void addOtherDevice(QHBoxLayout* line, bool editorBusy, const DateTexts& dates);
    void addNoDevice(QHBoxLayout* line, const DateTexts& dates);
    void addUnreadable(QHBoxLayout* line);
    QPushButton* button(const QString& title, const QString& objectName, const QString& help, bool enabled,
                        std::function<void()> action);
    QWidget* details(const tessellon::SavedLayout& layout, const std::optional<QString>& deviceLabel,
                     const DateTexts& dates);
    QToolButton* menu(const tessellon::SavedLayout& layout);

    SavedLayoutRow row_;
    SavedLayoutRowActions actions_;
};

}  // namespace quorvane
