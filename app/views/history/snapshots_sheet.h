#pragma once

// The connected device's pre-write snapshots: stage one into the editor for a roll-back, or keep
// it for good as a named layout.

#include "app/core/job.h"
#include "app/history/history_hosts.h"
#include "app/review/date_texts.h"
#include "app/views/ui/name_prompt.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

namespace ui {
class TintedBox;
}

class SnapshotsSheet : public QDialog {
    Q_OBJECT

public:
    SnapshotsSheet(SnapshotsHost* host, DateTexts dates, QWidget* parent = nullptr);

    const std::optional<QString>& notice() const { return notice_; }
    QLabel* noticeLabel() const { return noticeLabel_; }
    QLabel* title() const { return title_; }
    QWidget* mainArea() const { return main_; }
    // One widget per snapshot, in the host's order.
    QList<QWidget*> rows() const;
    // The open prompt that names a snapshot before it is saved as a layout, when there is one.
    ui::NamePrompt* prompt() const { return prompt_; }
    // The question asked before a stage replaces unapplied edits, while it is open.
    QMessageBox* replaceEditsAlert() const { return replaceEditsAlert_; }
    const std::optional<tessellon::Snapshot>& promoting() const { return promoting_; }
    QPushButton* savedLayoutsButton() const { return savedLayouts_; }

    void reject() override;

private:
    void rebuild();
    void buildMain();
    void placeFocusOnFirst();
    // One snapshot with its two buttons.
    QWidget* snapshotRow(const tessellon::Snapshot& snapshot, bool stageEnabled, QWidget* list);
    void setNotice(std::optional<QString> notice);
    void openPrompt(const tessellon::Snapshot& snapshot);
    void promote(const tessellon::Snapshot& snapshot);
    Job runPromote(tessellon::Snapshot snapshot, QString name);

    QPointer<SnapshotsHost> host_;
    DateTexts dates_;
    QLabel* title_ = nullptr;
    ui::TintedBox* noticeBox_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    QWidget* main_ = nullptr;
    // What the latest build put in the main area.
    QWidget* content_ = nullptr;
    QVBoxLayout* mainLayout_ = nullptr;
    QPushButton* savedLayouts_ = nullptr;
    QPointer<ui::NamePrompt> prompt_;
    QPointer<QMessageBox> replaceEditsAlert_;
    // Where the sheet put the focus itself, until the person moves it.
    QPointer<QWidget> placedFocus_;
    // A row's button has had the focus placed on it: until then the list has not come, and
    // whatever holds the focus is where the window system put it, not the person.
    bool placedOnARow_ = false;
    std::optional<tessellon::Snapshot> promoting_;
    QString nameDraft_;
    std::optional<QString> notice_;
};

}  // namespace quorvane
