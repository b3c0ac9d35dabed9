#pragma once

// Every write the snapshot store has recorded, device by device, by this app or by agents; the
// place to stage the state from before any write for a roll-back.

#include "app/core/job.h"
#include "app/history/history_hosts.h"
#include "app/history/write_history_model.h"
#include "app/review/date_texts.h"
#include "app/views/history/write_history_row.h"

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
    // Brings the parts a change of the model or of the host touches up to date.
    void followModelAndHost();
    Job runOpening();
    Job runPick(std::string udid);
    void refreshHeader();
    // Shows the reading state, why there is no list, or the list, changing only what changed:
    // the rows of a device stay, each kept for its write, for as long as its list is shown.
    void refreshMain();
    // Why there is no list to show, or nothing when there is one.
    struct Notice {
        QString symbol;
        QString label;
        QString description;
        QString objectName;
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    std::optional<Notice> notice() const;
    // Puts `content` in the main area in place of what it showed, which goes to `retired`.
    void showContent(QWidget* content, QString kind, QList<QWidget*>& retired);
    QWidget* buildReading(QWidget* parent);
    QWidget* buildUnavailable(const Notice& notice, QWidget* parent);
    QWidget* buildList(QWidget* parent);
    // The rows of the entries shown: kept where their write is still listed, made for new ones.
    void refreshRows(QList<QWidget*>& retired);
    WriteHistoryRow::Inputs rowInputs(const tessellon::WriteHistoryEntry& entry);
    void refreshPrunedNote();
    // Tab goes from Close through the rows in their order.
    void orderTabStops();
    // Where the focus is in the list: which row, which of its controls, and what it reads.
    struct HeldFocus {
        QWidget* widget = nullptr;
        qsizetype row = -1;
        // The write of that row, which a write listed since may have moved down.
        std::string key;
        qsizetype control = -1;
        QString said;
    };
    HeldFocus heldFocus() const;
    // Puts the focus on the same place among the rows `shown`, or the first list shown on its
    // first row.
    void placeFocus(const HeldFocus& held, const QList<WriteHistoryRow*>& shown, bool checking);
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
    // What the main area shows: "reading", a notice's object name, or "list".
    QWidget* content_ = nullptr;
    QString contentKind_;
    std::optional<Notice> noticeShown_;
    QScrollArea* scroll_ = nullptr;
    WriteHistoryList* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* prunedNote_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* intro_ = nullptr;
    QWidget* close_ = nullptr;
    // Whether a list has been shown yet: the first one takes the focus.
    bool listShown_ = false;
    // Whose list is on screen, if one is.
    std::optional<std::string> listUDID_;
    // The newest row says it is checking the phone as it is now; its result is said when it comes.
    bool checking_ = false;
};

}  // namespace quorvane
