#pragma once

// One recorded write: who wrote, when, whether it was verified, what it changed, how that was
// determined, and the two things the user can do with its snapshot.

#include "app/history/write_history_presentation.h"
#include "app/review/date_texts.h"

#include "tessellon/operations/layout_change.h"
#include "tessellon/snapshots/write_history.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

class ChangePlaces;
class ReviewEditor;

namespace ui {
class Disclosure;
}

// The coloured badge naming the kind of author.
class ActorBadge : public QWidget {
    Q_OBJECT

public:
    ActorBadge(WriteHistoryPresentation::Badge badge, const tessellon::SnapshotProvenance& provenance,
               QWidget* parent = nullptr);

    const WriteHistoryPresentation::Badge& badge() const { return badge_; }
    QColor tint() const { return tint_; }
    bool dashedOutline() const { return dashed_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    WriteHistoryPresentation::Badge badge_;
    QColor tint_;
    bool dashed_;
};

// One layout change with its icon and sentence.
class HistoryChangeLine : public QWidget {
    Q_OBJECT

public:
    HistoryChangeLine(const tessellon::LayoutChange& change, ReviewEditor* editor, const ChangePlaces* places,
                      QWidget* parent = nullptr);

    QString sentence() const;
    // The sentence a line of `change` shows, as the review says it: in the editor's names and
    // with `places` when there is one, else in the subjects' own labels.
    static QString sentenceFor(const tessellon::LayoutChange& change, ReviewEditor* editor, const ChangePlaces* places);
    // The symbol drawn in front of the sentence without an editor; empty with one.
    QString symbolName() const { return symbol_; }
    QWidget* icon() const { return icon_; }

private:
    QLabel* sentence_;
    QWidget* icon_;
    QString symbol_;
};

// One item of the history's list, which takes the focus: Up and Down go to the row before and
// after, Tab on through its controls. A screen reader hears it by its summary, and its details
// with it once they are shown. A row stays for as long as its write is listed: what changes
// about the write (its outcome once the phone is read, the editor coming or going) replaces
// only the parts it shows differently, so the focus and the screen reader's objects stay.
class WriteHistoryRow : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<void(const tessellon::Snapshot&)>;

    struct Inputs {
        tessellon::WriteHistoryEntry entry;
        QString deviceName;
        std::optional<CurrentLayout> current;
        // The editing session of the shown device, or none: Stage is offered only with one.
        ReviewEditor* editor = nullptr;
        // False while a write is in flight.
        bool stageEnabled = true;
        Action onStage;
        Action onReveal;
        bool showDetail = false;
    };

    WriteHistoryRow(Inputs inputs, const DateTexts& dates, QWidget* parent = nullptr);

    // The snapshot file of the write shown, which no other write of the device shares.
    std::string key() const { return inputs_.entry.snapshot.filename(); }
    // Shows `inputs` (the same write's, as read again), replacing only the parts that now read
    // differently; whether any did.
    bool setInputs(Inputs inputs, const DateTexts& dates);

    ActorBadge* actorBadge() const { return badge_; }
    QList<HistoryChangeLine*> changeLines() const;
    // The explanatory text instead of change lines, when there is one.
    QLabel* outcomeLabel() const { return outcomeLabel_; }
    QLabel* verificationLabel() const { return verification_; }
    QColor verificationColor() const { return verificationColor_; }
    ui::Disclosure* disclosure() const { return disclosure_; }
    // The disclosure's lines, in order.
    QStringList detailLines() const;
    QLabel* fileNameLabel() const { return fileName_; }
    // Offered only with the editor of the shown device; null otherwise.
    QPushButton* stageButton() const { return inputs_.editor ? stage_ : nullptr; }
    QPushButton* revealButton() const { return reveal_; }
    bool showDetail() const;
    // Told when the disclosure opens or closes.
    std::function<void(bool)> onDetailToggled;
    // "47 seconds ago" measured again against now.
    void refreshRelativeDate(const DateTexts& dates);
    QLabel* relativeDateLabel() const { return relative_; }
    // What the row says when it takes the focus: when, who, the verdict and what the write changed.
    QString spokenSummary() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Everything the row shows, in `body_`, replaced whole when the write itself reads
    // differently (its record rewritten).
    void build(const DateTexts& dates);
    QLayout* buildHeader(const DateTexts& dates);
    QWidget* buildVerification();
    // What the write changed, or why that cannot be listed; null when there is neither.
    QWidget* buildOutcome();
    QWidget* buildDetails(const DateTexts& dates);
    void fillDetails(const DateTexts& dates);
    QLayout* buildActions(const DateTexts& dates);
    void refreshCountLine();
    void refreshStage();
    // Where the changes stand by row and column, with the editor's grid; none without.
    std::unique_ptr<ChangePlaces> changePlaces() const;
    // What the outcome part says, to tell whether it must be made again.
    QStringList outcomeWords() const;
    QStringList detailWords(const DateTexts& dates) const;
    void retire(QWidget* part);
    // Labels inside the row are read as part of it, not on their own.
    void adoptLabels(QWidget* part);

    Inputs inputs_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QLabel* countLine_ = nullptr;
    QWidget* outcome_ = nullptr;
    QStringList outcomeShown_;
    QStringList detailsShown_;
    ActorBadge* badge_ = nullptr;
    QLabel* outcomeLabel_ = nullptr;
    QLabel* verification_ = nullptr;
    QLabel* relative_ = nullptr;
    QColor verificationColor_;
    ui::Disclosure* disclosure_ = nullptr;
    QWidget* detailBody_ = nullptr;
    QLabel* fileName_ = nullptr;
    QPushButton* stage_ = nullptr;
    QPushButton* reveal_ = nullptr;
};

// The history's rows, one list a screen reader reads by its items: each row, not the lines
// between them.
class WriteHistoryList : public QWidget {
    Q_OBJECT

public:
    explicit WriteHistoryList(QWidget* parent = nullptr);
    QList<WriteHistoryRow*> rows() const;
};

}  // namespace quorvane
