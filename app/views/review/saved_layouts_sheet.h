#pragma once

#include "app/core/job.h"
#include "app/review/date_texts.h"
#include "app/review/saved_layouts_host.h"
#include "app/review/saved_layouts_model.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

class QLineEdit;

class QPushButton;
class QVBoxLayout;

namespace quorvane {

// The library of saved layouts: lists every record against the connected device, saves the
// device's layout under a name, renames, deletes, stages and plans records, and reveals
// record files. Made afresh, with a new library model, for every presentation.
class SavedLayoutsSheet : public QDialog {
public:
    using Revealer = std::function<void(const std::filesystem::path&)>;

    // A save of the current layout, or a rename of one record.
    struct NamePrompt {
        std::optional<tessellon::SavedLayout> renaming;
        bool isSave() const { return !renaming; }
        // "save", or "rename-" and the record's id.
        QString id() const;
        friend bool operator==(const NamePrompt&, const NamePrompt&) = default;
    };

    SavedLayoutsSheet(SavedLayoutsHost* host, Executors& executors, tessellon::SavedLayoutStore store, DateTexts dates,
                      Revealer reveal, QWidget* parent = nullptr);

    SavedLayoutsModel& library() { return *library_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* saveButton() const { return save_; }
    // The alert on screen, if any.
    QDialog* promptDialog() const { return promptDialog_; }
    // Why the library would refuse `name` for a layout, or nothing when it takes it.
    static std::optional<QString> refusedName(const QString& name);
    QMessageBox* deleteAlert() const { return deleteAlert_; }
    QMessageBox* crossDeviceAlert() const { return crossDeviceAlert_; }
    // Asked before a stage replaces unapplied edits.
    QMessageBox* replaceEditsAlert() const { return replaceEditsAlert_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Job opening();
    Job saveCurrent(QString name);
    Job renameRecord(tessellon::SavedLayout layout, QString name);
    Job deleteRecord(tessellon::SavedLayout layout);

    void rebuildContent();
    void rebuildFooter();
    void stage(const tessellon::SavedLayout& layout);
    void confirmReplacingEdits(const tessellon::SavedLayout& layout);
    // Tab goes as the sheet reads: the rows' controls, Save Current Layout…, Close.
    void orderTabs();
    void apply(const tessellon::SavedLayout& layout);
    void showPrompt(NamePrompt prompt);
    void commit(const NamePrompt& prompt);
    QString promptMessage(const NamePrompt& prompt) const;
    void confirmDelete(const tessellon::SavedLayout& layout);
    void confirmCrossDevice(const tessellon::SavedLayout& layout);
    void revealRecord(const tessellon::SavedLayout& layout);

    QPointer<SavedLayoutsHost> host_;
    SavedLayoutsModel* library_;
    DateTexts dates_;
    Revealer reveal_;
    bool opened_ = false;

    std::optional<NamePrompt> prompt_;
    QString nameDraft_;
    std::optional<tessellon::SavedLayout> pendingDelete_;
    std::optional<tessellon::SavedLayout> pendingCrossDeviceApply_;

    QWidget* notice_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* save_ = nullptr;
    QPointer<QDialog> promptDialog_;
    QPointer<QMessageBox> deleteAlert_;
    QPointer<QMessageBox> crossDeviceAlert_;
    QPointer<QMessageBox> replaceEditsAlert_;
};

}  // namespace quorvane
