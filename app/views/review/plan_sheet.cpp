/*
 * Builds the review shown before a write and its parts: notices of apps the phone is expected to
 * drop or of a layout captured on another device, lists of errors and warnings, and one row per
 * summarized change with the exact diff behind a disclosure. PlanSheet stacks these in a scrolling
 * body, then guards Apply to Device. The button stays disabled until the sheet is armed, either by
 * focus moving inside it or by its body being read, and keys stamped before armedAt_ are dropped
 * unless they go to Cancel. Applying passes the plan to the editor. Any close of the sheet clears
 * the editor's plan, and the editor clearing the plan closes the sheet as accepted.
 */
#include "app/views/review/plan_sheet.h"

#include "app/review/change_sentences.h"
#include "app/review/saved_layouts_presentation.h"
#include "app/review/write_outcome_presentation.h"
#include "app/views/review/list_panel.h"
#include "app/views/review/review_rows.h"
#include "app/views/review/subject_icon.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/sheet_body.h"
#include "app/views/ui/spoken_text.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/tinted_box.h"
#include "app/views/ui/wrapping_label.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/operations/change_summary.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTextEdit>

namespace quorvane {

// The heading counts the apps and names the device; each app gets a row from review::appRow in the
// palette's secondary colour.
PredictedDropsList::PredictedDropsList(ReviewEditor* editor, const std::vector<tessellon::App>& apps, QWidget* parent)
    : QWidget(parent) {
    setObjectName("predictedDrops");
    auto* column = ui::column(this, {}, {.spacing = 3, .margin = 0});
    // With no editor, a null QString goes to the presentation as the device name.
    const QString device = editor ? editor->deviceName() : QString();
    auto* heading = ui::wrappingLabel(PlanReviewPresentation::dropHeading(int(apps.size()), device),
                                      ui::weighted(ui::captionFont(), QFont::Medium), std::nullopt, false, this);
    heading->setObjectName("dropHeading");
    column->addWidget(heading);
    for (const auto& app : apps) {
        auto* row = review::appRow(editor, app, ui::secondary(palette()), this);
        row->setObjectName("dropRow");
        column->addWidget(row);
    }
}

// The title's colour comes from tintedText with the same orange and 0.08 strength as the box, so
// it is picked against that tint. Below it go either the predicted drops or the note that there
// are none.
CrossDeviceNotice::CrossDeviceNotice(ReviewEditor* editor, const tessellon::WritePlan& plan, QWidget* parent)
    : ui::TintedBox(ui::orange(), 0.08, parent) {
    setObjectName("crossDeviceNotice");
    content()->setSpacing(6);
    const QString device = editor ? editor->deviceName() : QString();
    auto* title = new ui::SymbolLabel("iphone.gen3.radiowaves.left.and.right", "Captured on another device",
                                      ui::weighted(ui::calloutFont(), QFont::DemiBold),
                                      ui::tintedText(ui::orange(), 0.08, palette()), this);
    title->setObjectName("crossDeviceTitle");
    content()->addWidget(title);
    content()->addWidget(ui::wrappingLabel(PlanReviewPresentation::crossDeviceExplanation(device), ui::captionFont(),
                                           ui::secondary(palette()), false, this));
    // predictedAppDrops is computed once here and used both for the test and for the list.
    const auto drops = plan.predictedAppDrops();
    if (!drops.empty()) {
        content()->addWidget(new PredictedDropsList(editor, drops, this));
    } else {
        auto* none = ui::wrappingLabel(PlanReviewPresentation::noDropsNote(device), ui::captionFont(), std::nullopt,
                                       false, this);
        none->setObjectName("noDrops");
        content()->addWidget(none);
    }
}

ChangeRow::ChangeRow(ReviewEditor* editor, const tessellon::LayoutChange& change,
                     std::shared_ptr<const ChangePlaces> places, QWidget* parent)
    : QWidget(parent) {
    setObjectName("changeRow");
    icon_ = new SubjectIcon(editor, change.subject(), 28, this);
    // The naming callback checks this QPointer, so once the editor is gone a subject is named by
    // its own label().
    const QPointer<ReviewEditor> naming(editor);
    // Captures the change and the shared places by value, so the same sentence can be rebuilt on
    // every editor change after the constructor's arguments are gone.
    auto sentence = [naming, change, places] {
        return changeSentence(
            change,
            [naming](const tessellon::ChangeSubject& subject) {
                return naming ? naming->name(subject) : subject.label();
            },
            places.get());
    };
    sentence_ = ui::wrappingLabel(sentence(), ui::calloutFont(), std::nullopt, true, this);
    auto* column = ui::column({sentence_}, {.spacing = 3});
    // Names arrive with the device's app list, possibly after the sheet opened.
    if (editor)
        connect(editor, &ReviewEditor::changed, sentence_, [label = sentence_, sentence] {
            const QString now = sentence();
            // The label is set only when the text differs, so editor changes that bring no new
            // names leave it untouched.
            if (label->text() != now) ui::setText(label, now);
        });
    // Only a FolderCreated change with at least one subject in it gets the line of 18-pixel icons;
    // for every other change contents_ stays empty.
    if (const auto* created = change.as<tessellon::LayoutChange::FolderCreated>();
        created && !created->contents.empty()) {
        auto* contents = ui::row({}, {.spacing = 4});
        for (const auto& subject : created->contents) {
            auto* icon = new SubjectIcon(editor, subject, 18, this);
            contents_.push_back(icon);
            contents->addWidget(icon);
        }
        ui::add(contents, {ui::stretch()});
        column->addLayout(contents);
    }
    // The 28-pixel subject icon is centred vertically on the left, and the sentence column takes
    // all spare width (stretch 1).
    ui::row(this, {{icon_, 0, Qt::AlignVCenter}, {column, 1}}, {.spacing = 10, .margins = QMargins(0, 3, 0, 3)});
}

// Returns what the label shows now, so it includes any renaming since the row was built.
QString ChangeRow::sentence() const { return sentence_->text(); }

// The heading and every line from issueLines use one text colour, derived from `color` for the
// 0.08 tint the box is filled with.
IssueList::IssueList(const QString& title, const std::vector<tessellon::ValidationIssue>& issues, const QColor& color,
                     QWidget* parent)
    : ui::TintedBox(color, 0.08, parent) {
    content()->setSpacing(4);
    const QColor text = ui::tintedText(color, 0.08, palette());
    auto* heading = ui::wrappingLabel(title, ui::weighted(ui::calloutFont(), QFont::DemiBold), text, false, this);
    heading->setObjectName("issueTitle");
    content()->addWidget(heading);
    for (const QString& said : PlanReviewPresentation::issueLines(issues)) {
        auto* line = ui::wrappingLabel(said, ui::captionFont(), text, true, this);
        line->setObjectName("issue");
        content()->addWidget(line);
    }
}

// The order of steps matters: buildActions creates cancel_ and apply_, so everything that connects
// to them comes after it.
PlanSheet::PlanSheet(ReviewEditor* editor, tessellon::WritePlan plan, QWidget* parent,
                     std::optional<QString> restoredSnapshot, Opened opened)
    : QDialog(parent), editor_(editor), plan_(std::move(plan)) {
    const QString titleText = PlanReviewPresentation::title(plan_.savedLayoutName, restoredSnapshot);
    setObjectName("planSheet");
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 460);
    ui::setWindowTitle(this, titleText);

    // The summary's size is what the transport row counts, while plan_.changes decides whether a
    // list is shown at all. A plan with changes but an empty summary still gets the list, holding
    // the metadata-only note.
    const auto summary = tessellon::LayoutChangeSummary::summarize(plan_.baseline, plan_.target);
    const auto frame = ui::scrollingSheetBody(this);
    frame.scroll->setObjectName("planScroll");
    auto* body = frame.body;
    auto* title = new ui::SymbolLabel("doc.text.magnifyingglass", titleText,
                                      ui::weighted(ui::title3Font(), QFont::DemiBold), std::nullopt, body);
    title->setObjectName("title");
    ui::add(frame.column, {title, buildTransportRow(int(summary.size()), body)});
    addNotices(frame.column, body);
    if (plan_.changes.empty()) {
        auto* none = ui::wrappingLabel("No changes: the device already matches.", ui::bodyFont(),
                                       ui::secondary(body->palette()), false, body);
        none->setObjectName("noChanges");
        frame.column->addWidget(none);
    } else {
        frame.column->addWidget(buildChangeList(summary, body), 1);
    }
    frame.column->addStretch(0);
    frame.outer->addLayout(buildActions(opened));

    // These connections need the buttons that buildActions made above; moved earlier they would
    // connect null pointers.
    connect(cancel_, &QPushButton::clicked, this, &PlanSheet::reject);
    connect(apply_, &QPushButton::clicked, this, &PlanSheet::applyPlan);
    if (editor) {
        // The plan going away (the write started, or someone else cleared it) ends the review.
        connect(editor, &ReviewEditor::planChanged, this, [this] {
            // Calls QDialog::done directly, skipping this class's done, so clearPlan is not asked
            // again for a plan already gone. isVisible keeps a sheet that has already closed from
            // being closed twice.
            if (editor_ && !editor_->hasPlan() && isVisible()) QDialog::done(QDialog::Accepted);
        });
    }
    resize(720, 620);
}

// The count sits at the right after a stretch, with word wrap off so it stays on one line.
// "wireless write" is added only for the network transport.
QLayout* PlanSheet::buildTransportRow(int changeCount, QWidget* body) {
    auto* transport = new ui::SymbolLabel(PlanReviewPresentation::transportSymbol(plan_.transport),
                                          PlanReviewPresentation::transportLabel(plan_.transport), ui::calloutFont(),
                                          std::nullopt, body);
    transport->setObjectName("transport");
    auto* row = ui::row({transport}, {.spacing = 8});
    if (plan_.transport == tessellon::TransportKind::network) {
        auto* wireless =
            ui::wrappingLabel("wireless write", ui::calloutFont(), ui::secondary(body->palette()), false, body);
        wireless->setObjectName("wirelessWrite");
        row->addWidget(wireless);
    }
    auto* count = ui::wrappingLabel(PlanReviewPresentation::changeCount(changeCount), ui::calloutFont(),
                                    ui::secondary(body->palette()), false, body);
    count->setObjectName("changeCount");
    count->setWordWrap(false);
    ui::add(row, {ui::stretch(), count});
    return row;
}

void PlanSheet::addNotices(QVBoxLayout* column, QWidget* body) {
    const auto drops = plan_.predictedAppDrops();
    // The cross-device notice lists the predicted drops itself, so the separate drops list is
    // added only when that notice is not shown, and the same apps never appear twice.
    if (SavedLayoutsPresentation::isCrossDevice(plan_)) column->addWidget(new CrossDeviceNotice(editor_, plan_, body));
    else if (!drops.empty()) column->addWidget(new PredictedDropsList(editor_, drops, body));

    // Errors (red) and warnings (orange) each get a box only when the plan has some.
    if (const auto errors = plan_.errors(); !errors.empty()) {
        auto* list = new IssueList("Errors: the write is refused", errors, ui::red(), body);
        list->setObjectName("errors");
        column->addWidget(list);
    }
    if (const auto warnings = plan_.warnings(); !warnings.empty()) {
        auto* list = new IssueList("Warnings", warnings, ui::orange(), body);
        list->setObjectName("warnings");
        column->addWidget(list);
    }
}

// The panel is at least 220 pixels tall, with no spacing between rows.
QWidget* PlanSheet::buildChangeList(const std::vector<tessellon::LayoutChange>& summary, QWidget* body) {
    const auto list = review::listPanel("changes", 220, body);
    list.rows->setSpacing(0);
    if (summary.empty()) {
        auto* note = ui::wrappingLabel(PlanReviewPresentation::metadataOnlyNote(int(plan_.changes.size())),
                                       ui::bodyFont(), ui::secondary(body->palette()), false, list.frame);
        note->setObjectName("metadataOnly");
        list.rows->addWidget(note);
    }
    // Places need the editor's grid metrics, so without an editor they stay null. Otherwise one
    // ChangePlaces is shared by every row through the shared_ptr.
    std::shared_ptr<const ChangePlaces> places;
    if (editor_) places = std::make_shared<const ChangePlaces>(plan_.baseline, plan_.target, editor_->gridMetrics());
    for (const auto& change : summary) list.rows->addWidget(new ChangeRow(editor_, change, places, list.frame));

    // The exact diff is built from plan_.changes, not from the summary, so it shows every change,
    // including those the summary leaves out.
    auto* diff = review::differenceText(plan_.changes, QStringLiteral("Exact diff"), ui::calloutFont(),
                                        ui::secondary(body->palette()), list.frame);
    diff->setObjectName("diffText");
    auto* disclosure =
        new ui::Disclosure(PlanReviewPresentation::exactDiffTitle(int(plan_.changes.size())), diff, list.frame);
    disclosure->setObjectName("exactDiff");
    ui::add(list.rows, {ui::space(6), disclosure, ui::stretch()});
    return list.frame;
}

namespace {

// A function-local static, initialised from hearingSeconds (1.0) on first use. arm reads it at the
// moment it runs, so setHearingSeconds affects every sheet armed after the call.
double& hearing() {
    static double seconds = PlanSheet::hearingSeconds;
    return seconds;
}

}  // namespace

QLayout* PlanSheet::buildActions(Opened opened) {
    auto* note = ui::wrappingLabel("Applying will snapshot first, then write, settle ~3 s, read back and verify.",
                                   ui::captionFont(), ui::secondary(palette()), false, this);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    cancel_->setAutoDefault(false);
    apply_ = new QPushButton("Apply to Device", this);
    apply_->setObjectName("apply");
    // Apply can be enabled only for a plan that can execute and has at least one change.
    const bool toApply = opened == Opened::toApply;
    const bool canApply = plan_.canExecute() && !plan_.changes.empty();
    // Opened only to look, Apply to Device writes only when it is chosen: Return elsewhere in
    // the sheet presses Cancel.
    if (!toApply) cancel_->setDefault(true);
    // Read with the button it explains, not on its own when the sheet opens.
    ui::markDescriptionOf(note, apply_);
    // Nothing writes before the review has been heard: Apply to Device stays off until a screen
    // reader has read the sheet, or the person has moved in it. The sheet holds the focus itself
    // meanwhile, where Return and Space press nothing.
    apply_->setEnabled(false);
    // Only a review opened to apply a plan that can be applied starts with the focus on the sheet
    // itself; in every other case Cancel holds it.
    QWidget* opensOn = toApply && canApply ? static_cast<QWidget*>(this) : cancel_;
    opensOn->setFocus(Qt::OtherFocusReason);
    // Read out, the review is heard a moment later: a screen reader says what it has gathered,
    // and the person hears first that this is the review; a key pressed in that moment came
    // before anything of it was heard. Moved in by the person, it is being read.
    auto arm = [this, toApply, canApply](bool readOut) {
        // Arms only once: later focus moves or reads leave armedAt_ as it was first set.
        if (armed_) return;
        armed_ = true;
        armedAt_ = ui::KeyClock::now();
        // Only a read-out pushes armedAt_ ahead. For example, read out at 10.0 s with 1.0 s of
        // hearing, armedAt_ becomes 11.0 s. Armed by the person moving, armedAt_ is the current
        // moment, so only keys pressed earlier are dropped.
        if (readOut)
            armedAt_ += std::chrono::duration_cast<ui::KeyClock::duration>(std::chrono::duration<double>(hearing()));
        // When the plan cannot be applied, the button stays disabled even after arming.
        apply_->setEnabled(canApply);
        if (!toApply || !canApply) return;
        // The sheet opens on what a person asked for: Apply to Device to apply.
        apply_->setDefault(true);
        // Focus moves to Apply only if it is still on the sheet itself or nowhere, so a person who
        // has already moved to Cancel is not pulled back.
        if (!focusWidget() || focusWidget() == this) apply_->setFocus(Qt::OtherFocusReason);
    };
    connect(qApp, &QApplication::focusChanged, this, [this, arm, opensOn](QWidget*, QWidget* now) {
        // Focus landing on opensOn does not arm, because the sheet put it there itself. Any other
        // widget inside the sheet means the person moved.
        if (now && now != opensOn && isAncestorOf(now)) arm(false);
    });
    // When the body has been read, the sheet arms with the hearing delay only if an accessibility
    // client is active.
    ui::whenBodyRead(this, [arm] { arm(QAccessible::isActive()); });
    // A key pressed in the silence before, held by a screen reader's bridge, arrives after it.
    // Cancel is never too early.
    ui::dropKeysPressed(this, [this](QWidget* to, ui::KeyClock::time_point pressed) {
        // Returning true drops the key. Continuing the example, a Return pressed at 10.5 s and
        // delivered at 11.2 s is stamped before 11.0 s, so it is dropped unless it goes to Cancel.
        // Before arming this returns false, and Apply is still disabled then.
        return to != cancel_ && armed_ && pressed < armedAt_;
    });
    return ui::row({{note, 1}, cancel_, apply_});
}

void PlanSheet::setHearingSeconds(double seconds) { hearing() = seconds; }

void PlanSheet::applyPlan() {
    // Enablement is checked here as well, so calling applyPlan before the sheet is armed, or for a
    // plan that cannot be applied, writes nothing.
    if (!apply_->isEnabled() || !editor_) return;
    // The sheet does not close here; it closes when the editor's planChanged reports the plan
    // gone.
    editor_->execute(plan_);
}

void PlanSheet::done(int result) {
    // The base done hides the sheet first, so if clearing the plan sets off planChanged, the
    // isVisible check there fails and done does not run twice.
    QDialog::done(result);
    // However the sheet goes away, the plan goes with it: nothing is written.
    if (editor_) editor_->clearPlan();
}

}  // namespace quorvane
