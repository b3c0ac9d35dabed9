#pragma once

// Every write the snapshot store has recorded, device by device, by this app or by agents; the
// place to stage the state from before any write for a roll-back.

#include "app/core/job.h"
#include "app/history/history_hosts.h"
#include "app/history/write_history_model.h"
#include "app/review/date_texts.h"

#include <QDialog>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QTimer;
class QLabel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace quorvane {

class WriteHistoryRow;

class WriteHistorySheet : public QDialog {
    Q_OBJECT

public:
    // A new model over `store` for this presentation; `host` outlives the sheet or is deleted
    // with it.
    WriteHistorySheet(WriteHistoryHost* host, Executors& executors,
                      std::shared_ptr<const tessellon::SnapshotStore> store, DateTexts dates,
                      QWidget* parent = nullptr);

    WriteHistoryModel* history() const { return history_; }
    // True once the opening load has ended.
    bool opened() const { return opened_; }

    // The device's name for display.
    QString name(const std::string& udid) const;
    // The editing session when it is open on the device whose rows are shown.
    ReviewEditor* editorForShownDevice() const;
    bool stageOffered() const;
    void stage(const tessellon::Snapshot& snapshot);

    QComboBox* picker() const { return picker_; }
    QLabel* title() const { return title_; }
    QLabel* footerHint() const { return hint_; }
    QWidget* mainArea() const { return main_; }
    QList<WriteHistoryRow*> rows() const;
    // What a row shows of its write's result: its count, its changes or the note in their place.
    static QString resultText(const WriteHistoryRow& row);

    void reject() override;

    // How often the rows' "how long ago" texts are measured again.
    void setRelativeDateInterval(std::chrono::milliseconds interval);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The title with the device picker, and the hint with Close.
    QHBoxLayout* buildHeader();
    QHBoxLayout* buildFooter();
    // Rebuilds the parts a change of the model or of the host touches.
    void followModelAndHost();
    Job runOpening();
    Job runPick(std::string udid);
    void rebuildHeader();
    void rebuildMain();
    QWidget* buildReading(QWidget* parent);
    QWidget* buildUnavailable(QWidget* parent);
    QScrollArea* buildList(QWidget* parent);
    static void followToPosition(QScrollArea* scroll, int position);
    // Where the focus is in the list: which row, which of its controls, and what it reads.
    struct HeldFocus {
        QWidget* widget = nullptr;
        qsizetype row = -1;
        qsizetype control = -1;
        QString said;
    };
    HeldFocus heldFocus() const;
    // Puts the focus on the same place among the rows `shown`, or the first list shown on its
    // first row; whether the newest row was heard there.
    bool placeFocus(const HeldFocus& held, const QList<WriteHistoryRow*>& shown, bool checking);
    // The controls of `row` Tab stops at, in order.
    static QList<QWidget*> focusStops(const QWidget* row);
    void refreshFooter();
    QString selectedName() const;
    // The name as a sentence sets it: isolated when it is a device's own.
    QString shownName() const;

    QPointer<WriteHistoryHost> host_;
    WriteHistoryModel* history_;
    DateTexts dates_;
    QTimer* relativeDates_ = nullptr;
    bool started_ = false;
    bool opened_ = false;
    QLabel* title_ = nullptr;
    QWidget* pickerBox_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* main_ = nullptr;
    QVBoxLayout* mainLayout_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* intro_ = nullptr;
    QWidget* close_ = nullptr;
    // Whether a list has been shown yet: the first one takes the focus.
    bool listShown_ = false;
    // Open disclosures by position, kept across reloads.
    std::vector<bool> expanded_;
    // Whose list is on screen, if one is.
    std::optional<std::string> listUDID_;
    // The newest row says it is checking the phone as it is now; its result is said when it comes.
    bool checking_ = false;
};

}  // namespace quorvane
