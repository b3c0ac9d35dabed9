#pragma once

#include "app/review/review_editor.h"
#include "app/views/ui/key_press_times.h"
#include "app/views/ui/tinted_box.h"
#include "tessellon/verification/write_plan.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QLayout;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

class ChangePlaces;

class SubjectIcon;

// The apps the phone is expected to drop, under a heading that counts them.
class PredictedDropsList : public QWidget {
public:
    PredictedDropsList(ReviewEditor* editor, const std::vector<tessellon::App>& apps, QWidget* parent = nullptr);
};

// Shown when the plan applies a layout captured on another device.
class CrossDeviceNotice : public ui::TintedBox {
public:
    CrossDeviceNotice(ReviewEditor* editor, const tessellon::WritePlan& plan, QWidget* parent = nullptr);
};

// One change: its subject's icon, its sentence, and the contents of a created folder.
class ChangeRow : public QWidget {
public:
    // `places` tells where the change's places are on the editor's grid; without it, slots.
    ChangeRow(ReviewEditor* editor, const tessellon::LayoutChange& change,
              std::shared_ptr<const ChangePlaces> places = nullptr, QWidget* parent = nullptr);
    SubjectIcon* icon() const { return icon_; }
    // The icons of a created folder's contents (none for any other change).
    const std::vector<SubjectIcon*>& contentIcons() const { return contents_; }
    QString sentence() const;

private:
    SubjectIcon* icon_;
    std::vector<SubjectIcon*> contents_;
    QLabel* sentence_;
};

// Validation issues under a title, all in one colour on a tint of it.
class IssueList : public ui::TintedBox {
public:
    IssueList(const QString& title, const std::vector<tessellon::ValidationIssue>& issues, const QColor& color,
              QWidget* parent = nullptr);
};

// The review before a write: nothing reaches the device unless "Apply to Device" is pressed
// here. Cancel (and Escape, and any other dismissal) drops the plan.
class PlanSheet : public QDialog {
public:
    // How the review was asked for: to apply, where it opens on Apply to Device, or only to
    // look, where it opens on Cancel and no Return pressed out of habit writes. With a screen
    // reader, Apply to Device is off, and the focus on the sheet, until the reader has read the
    // review.
    enum class Opened { toApply, toLook };
    // Once a screen reader has read the review out, how long Apply to Device still takes no
    // key; tests set their own.
    static constexpr double hearingSeconds = 1.0;
    static void setHearingSeconds(double seconds);
    // `restoredSnapshot`: the name of the snapshot the plan puts back, for the title.
    PlanSheet(ReviewEditor* editor, tessellon::WritePlan plan, QWidget* parent = nullptr,
              std::optional<QString> restoredSnapshot = std::nullopt, Opened opened = Opened::toApply);

    const tessellon::WritePlan& plan() const { return plan_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }

    void done(int result) override;

private:
    QLayout* buildTransportRow(int changeCount, QWidget* body);
    // The dropped apps or the other device's notice, then errors and warnings.
    void addNotices(QVBoxLayout* column, QWidget* body);
    QWidget* buildChangeList(const std::vector<tessellon::LayoutChange>& summary, QWidget* body);
    QLayout* buildActions(Opened opened);
    void applyPlan();

    QPointer<ReviewEditor> editor_;
    tessellon::WritePlan plan_;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
    // Whether Apply to Device can be pressed: once the review has been heard.
    bool armed_ = false;
    // Keys that would press Apply to Device pressed before this press nothing.
    ui::KeyClock::time_point armedAt_;
};

}  // namespace quorvane
