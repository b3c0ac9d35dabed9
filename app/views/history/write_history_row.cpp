/*
 * Builds the write-history list: each row shows one write entry as an actor badge, a date header
 * with an optional count line, a headline, a verification verdict, an optional outcome part
 * (change lines or a tinted note box), a disclosure of detail lines, and Stage and Reveal buttons.
 * An accessibility factory, installed once, gives screen readers a list of rows and, for each row,
 * a name built from the row's own labels. setInputs rebuilds the whole body when the snapshot or
 * provenance changes; otherwise it rebuilds only the parts whose words differ from those last
 * shown. A part that goes is handed to retire, which keeps the focus on the row. Up and Down move
 * the focus between rows.
 */
#include "app/views/history/write_history_row.h"

#include "app/core/bidi.h"
#include "app/core/shown_text.h"
#include "app/review/change_sentences.h"
#include "app/review/review_editor.h"
#include "app/views/review/subject_icon.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/buttons.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/controls_accessible.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/spoken_text.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/tinted_box.h"
#include "app/views/ui/wrapping_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

namespace quorvane {

using tessellon::ChangeSubject;
using tessellon::SnapshotProvenance;
using tessellon::WriteVerification;
using EntryOutcome = tessellon::WriteHistoryEntry::Outcome;
namespace P = WriteHistoryPresentation;

namespace {

// Gray, and any value outside the listed cases, falls through to the gray at the end.
QColor tintOf(P::ActorTint tint) {
    switch (tint) {
    case P::ActorTint::accent: return ui::accent(QApplication::palette());
    case P::ActorTint::purple: return ui::purple();
    case P::ActorTint::gray: break;
    }
    return ui::gray();
}

// Only lines built without an editor use these symbol names; an unknown kind, or any unlisted
// value, gets the dashed question mark.
QString symbolFor(const ChangeSubject& subject) {
    switch (subject.kind()) {
    case ChangeSubject::Kind::app: return QStringLiteral("app");
    case ChangeSubject::Kind::widget: return QStringLiteral("square.grid.2x2");
    case ChangeSubject::Kind::folder: return QStringLiteral("folder");
    case ChangeSubject::Kind::unknown: break;
    }
    return QStringLiteral("questionmark.square.dashed");
}

// Its controls, not its texts, which its name and description read.
class HistoryRowAccessible : public ui::ControlsAccessible {
public:
    // The row is presented to assistive technology as a list item, whatever controls it holds.
    explicit HistoryRowAccessible(WriteHistoryRow* row) : ui::ControlsAccessible(row, QAccessible::ListItem) {}

    // The description is non-empty only while the row's disclosure is open; it is then the detail
    // lines joined by newlines.
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return ui::spokenWords(row()->spokenSummary());
        case QAccessible::Description:
            return row()->showDetail() ? ui::spokenWords(row()->detailLines().join(QLatin1Char('\n'))) : QString();
        default: return ui::ControlsAccessible::text(t);
        }
    }
    // Selection follows keyboard focus, so the row that holds the focus reads as the selected item
    // of the list.
    QAccessible::State state() const override {
        QAccessible::State s = ui::ControlsAccessible::state();
        s.selectable = true;
        s.selected = widget()->hasFocus();
        return s;
    }

private:
    // The cast holds because historyFactory builds this interface only for a WriteHistoryRow.
    WriteHistoryRow* row() const { return static_cast<WriteHistoryRow*>(widget()); }
};

class HistoryListAccessible : public QAccessibleWidget {
public:
    explicit HistoryListAccessible(WriteHistoryList* list) : QAccessibleWidget(list, QAccessible::List) {}

    // Children come from rows(), so the list's other widgets and layout items are not counted.
    int childCount() const override { return int(list()->rows().size()); }
    // An index outside 0 to count minus one yields no child.
    QAccessibleInterface* child(int index) const override {
        const auto rows = list()->rows();
        return index >= 0 && index < rows.size() ? QAccessible::queryAccessibleInterface(rows[index]) : nullptr;
    }
    // A null child, or one whose object is not a row of this list, gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return int(list()->rows().indexOf(qobject_cast<WriteHistoryRow*>(child->object())));
    }

private:
    WriteHistoryList* list() const { return static_cast<WriteHistoryList*>(widget()); }
};

// Any other object gets nullptr, which leaves it to Qt's other factories and default interfaces.
QAccessibleInterface* historyFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<WriteHistoryRow*>(object)) return new HistoryRowAccessible(row);
    if (auto* list = qobject_cast<WriteHistoryList*>(object)) return new HistoryListAccessible(list);
    return nullptr;
}

// The static local is initialised once per process, so the factory is installed once however many
// lists and rows call this.
void installHistoryAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(historyFactory);
        return true;
    }();
    (void)installed;
}

// A sentence and the next, each ended once.
QString sentences(const QStringList& parts) {
    // Each part is trimmed and empty parts are skipped; a period is added between parts only when
    // the text so far lacks an ending mark, and the last part is left as given. For example,
    // {"Applied", " ", "Saved!", "Done"} gives "Applied. Saved! Done".
    QString out;
    for (QString part : parts) {
        part = part.trimmed();
        if (part.isEmpty()) continue;
        if (!out.isEmpty()) {
            const QChar last = out.back();
            if (last != u'.' && last != u'!' && last != u'?' && last != u'\u2026' && last != u':') out += u'.';
            out += u' ';
        }
        out += part;
    }
    return out;
}

}  // namespace

// The accessibility factory must be in place before any interface for this list is asked for.
WriteHistoryList::WriteHistoryList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyList"));
    installHistoryAccessibility();
    // Its rows, not the lines between them.
    ui::keepToControls(this);
}

QList<WriteHistoryRow*> WriteHistoryList::rows() const {
    // In the order shown, which a write listed later (newest first) does not follow.
    QList<WriteHistoryRow*> rows;
    // With no layout yet there are no rows.
    if (!layout()) return rows;
    // Layout items that are not rows, such as lines or spacers, are skipped.
    for (int i = 0; i < layout()->count(); ++i)
        if (auto* row = qobject_cast<WriteHistoryRow*>(layout()->itemAt(i)->widget())) rows << row;
    return rows;
}

ActorBadge::ActorBadge(P::Badge badge, const SnapshotProvenance& provenance, QWidget* parent)
    : QWidget(parent), badge_(std::move(badge)) {
    // The provenance decides the tint and whether the outline is dashed; the badge passed in
    // supplies only the symbol and words.
    const P::ActorStyle style = P::actorStyle(provenance);
    tint_ = tintOf(style.tint);
    dashed_ = style.dashedOutline;
    setObjectName(QStringLiteral("actorBadge"));
    // The fixed width keeps every badge in the list the same width, whatever its words.
    setFixedWidth(84);
    auto* symbol = new ui::SymbolView(badge_.systemImage, 17, tint_, this);
    QFont font = ui::weighted(ui::captionFont(), QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    // The text is tinted with the same 0.12 strength that paintEvent uses for the fill.
    auto* words = ui::wrappingLabel(badge_.text, font, ui::tintedText(tint_, 0.12, palette()), false, this);
    words->setAlignment(Qt::AlignHCenter);
    ui::column(this, {{symbol, 0, Qt::AlignHCenter}, words}, {.spacing = 4, .margins = QMargins(0, 8, 0, 8)});
    // The provenance's detail becomes the badge's plain tooltip.
    ui::setPlainToolTip(this, shownText(provenance.detail()));
}

void ActorBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a 1-pixel pen on whole pixels, so the outline is neither blurred
    // nor clipped at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    QColor fill = tint_;
    fill.setAlphaF(0.12);
    painter.fillPath(shape, fill);
    // The outline is drawn only for a dashed style: 3 on, 3 off, at 60% of the tint.
    if (dashed_) {
        QColor line = tint_;
        line.setAlphaF(0.6);
        QPen pen(line, 1);
        pen.setDashPattern({3, 3});
        painter.setPen(pen);
        painter.drawPath(shape);
    }
}

HistoryChangeLine::HistoryChangeLine(const tessellon::LayoutChange& change, ReviewEditor* editor,
                                     const ChangePlaces* places, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("changeLine"));
    const ChangeSubject subject = change.subject();
    // With an editor the subject's own icon is drawn; without one, a symbol chosen by the
    // subject's kind.
    if (editor) {
        icon_ = new SubjectIcon(editor, subject, 20, this);
    } else {
        symbol_ = symbolFor(subject);
        icon_ = new ui::SymbolView(symbol_, 15, ui::secondary(palette()), this);
    }
    // Both kinds of icon take the same 20 by 20 box, so the sentences of every line start at the
    // same offset.
    icon_->setFixedSize(20, 20);
    sentence_ = ui::wrappingLabel(sentenceFor(change, editor, places), ui::calloutFont(), std::nullopt, true, this);
    sentence_->setWordWrap(true);
    // Aligned to the top, the icon sits beside the first line of a sentence that wraps.
    ui::row(this, {{icon_, 0, Qt::AlignTop}, {sentence_, 1, Qt::AlignTop}}, {.spacing = 8, .margin = 0});
}

QString HistoryChangeLine::sentenceFor(const tessellon::LayoutChange& change, ReviewEditor* editor,
                                       const ChangePlaces* places) {
    // The review's sentence: places by row and column where the grid is known (the editor's
    // device), names the editor gives, or the subjects' own labels without one.
    if (!editor)
        return changeSentence(
            change, [](const ChangeSubject& s) { return s.label(); }, nullptr);
    return changeSentence(
        change, [editor](const ChangeSubject& s) { return editor->name(s); }, places);
}

QString HistoryChangeLine::sentence() const { return sentence_->text(); }

WriteHistoryRow::WriteHistoryRow(Inputs inputs, const DateTexts& dates, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("historyRow"));
    installHistoryAccessibility();
    ui::keepToControls(this);
    // The row takes the focus and says what its texts say: they are not read again on their own.
    setFocusPolicy(Qt::StrongFocus);
    // The empty column must exist before build runs, since build adds body_ to layout().
    ui::column(this, {}, {.margin = 0});
    // Made unheard: no screen reader knows these objects yet, and it hears of the row by its
    // focus. Told, each name set would be one more event it goes through before the row.
    ui::unheard([&] { build(dates); });
}

void WriteHistoryRow::build(const DateTexts& dates) {
    // Everything the row shows lives under body_, so setInputs can retire it as one part and build
    // again.
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    const auto& entry = inputs_.entry;
    badge_ = new ActorBadge(P::actorStyle(entry.provenance).badge, entry.provenance, body_);
    column_ = ui::column({}, {.spacing = 6});
    ui::row(body_, {{badge_, 0, Qt::AlignTop}, {column_, 1}}, {.spacing = 12, .margins = QMargins(0, 6, 0, 6)});

    // buildHeader also sets header_, which refreshCountLine needs before it can add the count
    // line.
    header_ = static_cast<QHBoxLayout*>(buildHeader(dates));
    auto* headline =
        ui::wrappingLabel(shownText(entry.provenance.headline()), ui::calloutFont(), std::nullopt, false, body_);
    headline->setObjectName(QStringLiteral("headline"));
    headline->setWordWrap(true);
    // The column's order is header, headline, verdict, outcome, disclosure, actions; setInputs
    // relies on this when it puts a new outcome just above disclosure_.
    ui::add(column_, {header_, headline, {buildVerification(), 0, Qt::AlignLeft}});
    outcome_ = buildOutcome();
    // The words, not the widgets, are kept to tell later whether the outcome reads differently.
    outcomeShown_ = outcomeWords();
    if (outcome_) column_->addWidget(outcome_);
    column_->addWidget(buildDetails(dates));
    column_->addLayout(buildActions(dates));
    // Every label built so far is marked as part of the row; parts added later are marked one by
    // one.
    adoptLabels(body_);
}

bool WriteHistoryRow::setInputs(Inputs inputs, const DateTexts& dates) {
    // Taken before the swap, to decide at the end whether screen readers must hear of a new name.
    const QString said = spokenSummary();
    Inputs before = std::exchange(inputs_, std::move(inputs));
    const auto& was = before.entry;
    const auto& is = inputs_.entry;
    bool changed = false;
    if (was.snapshot != is.snapshot || was.provenance != is.provenance) {
        // The write's own record reads differently: every part may.
        const bool open = showDetail();
        retire(body_);
        // These raw pointers would otherwise point into the retired body; build sets them again
        // only for the parts it makes, and outcomeLabel_ only when the outcome is a note box.
        outcomeLabel_ = verification_ = relative_ = fileName_ = nullptr;
        countLine_ = nullptr;
        inputs_.showDetail = open;
        ui::unheard([&] { build(dates); });
        changed = true;
    } else {
        refreshCountLine();
        // The words include "with the editor" or "alone", so an editor arriving or going rebuilds
        // the change lines with icons or symbols even when the sentences match.
        if (const QStringList words = outcomeWords(); words != outcomeShown_) {
            // The old outcome stays in place until the new one has been inserted, then is retired.
            QWidget* replaced = outcome_;
            outcomeLabel_ = nullptr;
            ui::unheard([&] { outcome_ = buildOutcome(); });
            outcomeShown_ = words;
            if (outcome_) {
                // indexOf(disclosure_) is the slot just above the disclosure, where build placed
                // the outcome.
                column_->insertWidget(column_->indexOf(disclosure_), outcome_);
                adoptLabels(outcome_);
            }
            if (replaced) retire(replaced);
            changed = true;
        }
        // Details are compared by their text, so the labels are rebuilt only when a line reads
        // differently.
        if (detailWords(dates) != detailsShown_) {
            fillDetails(dates);
            changed = true;
        }
        // Only the editor and stageEnabled affect the Stage button here; a change in the
        // snapshot's damage is a snapshot change and takes the rebuild branch.
        if (before.editor != inputs_.editor || before.stageEnabled != inputs_.stageEnabled) {
            refreshStage();
            changed = true;
        }
    }
    // Retired parts are already unparented, so the summary reads only the new parts; an unchanged
    // summary sends no event.
    if (spokenSummary() != said) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    return changed;
}

void WriteHistoryRow::retire(QWidget* part) {
    // The focus on a part that goes waits on the row, unheard, for the list to put it back on
    // what took the part's place: hidden with it, it would move on to the next stop and be heard.
    const QWidget* focus = window()->focusWidget();
    // The focus moves to the row only when it sits on the part or somewhere inside it.
    if (focus && (focus == part || part->isAncestorOf(focus))) ui::unheard([this] { setFocus(Qt::OtherFocusReason); });
    // Out of the row at once, deleted once whatever signal led here has returned: a part's
    // button may be the one that started it.
    part->hide();
    // Unparented at once, the part is no longer found by findChild or findChildren, so
    // spokenSummary and detailLines stop reading it before it is deleted.
    part->setParent(nullptr);
    part->deleteLater();
}

void WriteHistoryRow::adoptLabels(QWidget* part) {
    for (auto* label : part->findChildren<QLabel*>()) ui::markPartOf(label, this);
    // findChildren finds only descendants, so a part that is itself a label is marked here.
    if (auto* label = qobject_cast<QLabel*>(part)) ui::markPartOf(label, this);
}

QString WriteHistoryRow::spokenSummary() const {
    QStringList parts;
    // Labels are found by object name anywhere under the row; a missing label gives an empty text,
    // which sentences then skips.
    auto text = [this](const QString& name) {
        const auto* label = findChild<QLabel*>(name);
        return label ? label->text() : QString();
    };
    // The order read is the date and how long ago, headline, verdict, count line, outcome note,
    // recorded changes, then each change line's sentence.
    parts << text(QStringLiteral("date")) + QStringLiteral(", ") + (relative_ ? relative_->text() : QString());
    parts << text(QStringLiteral("headline")) << (verification_ ? verification_->text() : QString())
          << text(QStringLiteral("countLine"));
    if (outcomeLabel_) parts << outcomeLabel_->text();
    for (auto* line : findChildren<QLabel*>(QStringLiteral("recordedChange"))) parts << line->text();
    for (auto* line : changeLines()) parts << line->sentence();
    return sentences(parts);
}

void WriteHistoryRow::paintEvent(QPaintEvent*) {
    // Without the focus nothing is drawn: the ring is the row's only painting.
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ui::accent(palette()), 2);
    painter.setPen(pen);
    // The 2-pixel accent ring is inset by 1 so the whole stroke falls inside the row.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

void WriteHistoryRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // A repaint draws the ring, and in focusOutEvent clears it.
    update();
}

void WriteHistoryRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void WriteHistoryRow::keyPressEvent(QKeyEvent* event) {
    auto* list = qobject_cast<WriteHistoryList*>(parentWidget());
    // Up gives -1, Down gives +1, and any other key gives 0, which passes the key on.
    const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    // An arrow of the keypad is an arrow; any other modifier asks for something else.
    if (!list || step == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto rows = list->rows();
    // From index 2, Up gives 1; from index 0, Up gives -1, which is out of range, so the focus
    // stays but the key is still accepted and goes no further.
    const auto at = rows.indexOf(this) + step;
    if (at >= 0 && at < rows.size()) {
        rows[at]->setFocus(Qt::OtherFocusReason);
        // Rows out of sight are scrolled to, as Tab scrolls to a control.
        for (QWidget* w = list->parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(rows[at], 0, 0);
                break;
            }
    }
    event->accept();
}

void WriteHistoryRow::refreshRelativeDate(const DateTexts& dates) {
    const QString text = dates.relativeToNow(inputs_.entry.snapshot.date);
    // A null relative_ means there is nothing to update; an unchanged text is not set again.
    if (relative_ && relative_->text() != text) ui::setText(relative_, text);
}

// The date, how long ago, and the count of changes.
QLayout* WriteHistoryRow::buildHeader(const DateTexts& dates) {
    const auto& entry = inputs_.entry;
    // The date uses the standard-time form, the same text that names the row's buttons and
    // disclosure.
    auto* date = ui::wrappingLabel(dates.abbreviatedDateStandardTime(entry.snapshot.date),
                                   ui::weighted(ui::calloutFont(), QFont::DemiBold), std::nullopt, false, body_);
    date->setObjectName(QStringLiteral("date"));
    // One line each: a wrapping label in a row gives way before the spacer does.
    date->setWordWrap(false);
    auto* relative = ui::wrappingLabel(dates.relativeToNow(entry.snapshot.date), ui::captionFont(),
                                       ui::secondary(palette()), false, body_);
    relative->setObjectName(QStringLiteral("relativeDate"));
    relative->setWordWrap(false);
    relative_ = relative;
    auto* header =
        ui::row({{date, 0, Qt::AlignBaseline}, {relative, 0, Qt::AlignBaseline}, ui::stretch()}, {.spacing = 8});
    // header_ must be set before refreshCountLine, which appends the count line to it.
    header_ = header;
    refreshCountLine();
    return header;
}

void WriteHistoryRow::refreshCountLine() {
    const auto count = P::countLine(inputs_.entry.outcome);
    // An unchanged count line is kept; otherwise the old one is retired and a new one made.
    if (countLine_ && count && countLine_->text() == *count) return;
    if (countLine_) retire(std::exchange(countLine_, nullptr));
    // With no count there is no count line, and header_ keeps only the date, how long ago and the
    // stretch.
    if (!count) return;
    countLine_ = ui::wrappingLabel(*count, ui::captionFont(), ui::secondary(palette()), false, body_);
    countLine_->setObjectName(QStringLiteral("countLine"));
    countLine_->setWordWrap(false);
    ui::markPartOf(countLine_, this);
    // Appended after the stretch, the count line sits at the header's far end.
    header_->addWidget(countLine_, 0, Qt::AlignBaseline);
}

QWidget* WriteHistoryRow::buildVerification() {
    const WriteVerification verification = inputs_.entry.verification();
    const auto report = inputs_.entry.report();
    // When the entry has a report, its unexpected differences feed the verdict as well.
    const P::Badge verdict =
        report ? P::verificationBadge(verification, report->unexpectedDifferences) : P::verificationBadge(verification);
    switch (verification.kind()) {
    case WriteVerification::Kind::clean: verificationColor_ = ui::green(); break;
    case WriteVerification::Kind::unclean: verificationColor_ = ui::orange(); break;
    case WriteVerification::Kind::unknown:
    case WriteVerification::Kind::notSent: verificationColor_ = ui::secondary(palette()); break;
    }
    // Whatever the kind's colour, it is adjusted to read against the window colour.
    verificationColor_ = ui::readable(verificationColor_, palette().color(QPalette::Window));
    auto* verdictLabel = new ui::SymbolLabel(
        verdict.systemImage, verdict.text, ui::weighted(ui::calloutFont(), QFont::DemiBold), verificationColor_, body_);
    verdictLabel->setObjectName(QStringLiteral("verification"));
    // verification_ points at the inner label, whose text spokenSummary reads.
    verification_ = verdictLabel->label();
    return verdictLabel;
}

std::unique_ptr<ChangePlaces> WriteHistoryRow::changePlaces() const {
    const auto& entry = inputs_.entry;
    // The grid is the editor's device's; another device's is not known here.
    if (!inputs_.editor || !entry.before || !entry.after) return nullptr;
    // With an editor but without places, sentences still use the editor's names.
    return std::make_unique<ChangePlaces>(*entry.before, *entry.after, inputs_.editor->gridMetrics());
}

QStringList WriteHistoryRow::outcomeWords() const {
    const auto& entry = inputs_.entry;
    QStringList words;
    // This follows buildOutcome case by case, so the words differ exactly when the built outcome
    // would.
    if (entry.outcome.kind() == EntryOutcome::Kind::changes && !entry.outcome.changeList().empty()) {
        // Told apart by the editor too: its icons are drawn in place of the symbols.
        words << (inputs_.editor ? QStringLiteral("with the editor") : QStringLiteral("alone"));
        const auto places = changePlaces();
        for (const auto& change : entry.outcome.changeList())
            words << HistoryChangeLine::sentenceFor(change, inputs_.editor, places.get());
        return words;
    }
    // A recorded-changes note, when there is one, takes the place of the outcome text.
    const auto note = P::recordedChangesNote(entry, inputs_.deviceName, inputs_.current);
    const auto text = note ? note : P::outcomeText(entry.outcome, inputs_.deviceName, inputs_.current);
    if (!text) return words;
    words << *text;
    // Recorded change sentences are listed only under a note.
    if (const auto recorded = note ? entry.recordedChanges() : std::nullopt)
        for (const std::string& sentence : *recorded) words << recordedChangeSentence(QString::fromStdString(sentence));
    return words;
}

QWidget* WriteHistoryRow::buildOutcome() {
    const auto& entry = inputs_.entry;
    // A non-empty change list gives one HistoryChangeLine per change and leaves outcomeLabel_
    // null.
    if (entry.outcome.kind() == EntryOutcome::Kind::changes && !entry.outcome.changeList().empty()) {
        auto* lines = new QWidget(body_);
        lines->setObjectName(QStringLiteral("changeLines"));
        auto* stack = ui::column(lines, {}, {.spacing = 4, .margins = QMargins(0, 2, 0, 2)});
        const auto places = changePlaces();
        for (const auto& change : entry.outcome.changeList())
            stack->addWidget(new HistoryChangeLine(change, inputs_.editor, places.get(), lines));
        return lines;
    }
    const auto note = P::recordedChangesNote(entry, inputs_.deviceName, inputs_.current);
    const auto text = note ? note : P::outcomeText(entry.outcome, inputs_.deviceName, inputs_.current);
    // No text means no outcome part at all; build and setInputs then add nothing.
    if (!text) return nullptr;
    auto* box = new ui::TintedBox(ui::quaternary(palette()), 0.4, body_);
    outcomeLabel_ = ui::wrappingLabel(*text, ui::calloutFont(), ui::secondary(palette()), false, box);
    outcomeLabel_->setObjectName(QStringLiteral("outcomeText"));
    outcomeLabel_->setWordWrap(true);
    box->content()->setContentsMargins(8, 8, 8, 8);
    box->content()->addWidget(outcomeLabel_);
    // Each recorded change is a bulleted label in the same box, named so spokenSummary can read
    // it.
    if (const auto recorded = note ? entry.recordedChanges() : std::nullopt) {
        for (const std::string& sentence : *recorded) {
            auto* line = ui::wrappingLabel(QStringLiteral("\u2022 ") + recordedChangeSentence(shownText(sentence)),
                                           ui::calloutFont(), std::nullopt, false, box);
            line->setObjectName(QStringLiteral("recordedChange"));
            line->setWordWrap(true);
            box->content()->addWidget(line);
        }
    }
    return box;
}

QStringList WriteHistoryRow::detailWords(const DateTexts& dates) const {
    const auto& entry = inputs_.entry;
    QStringList lines;
    // Lines come in order: the provenance detail, the verification's reason or a fixed note, any
    // unexpected differences, then the comparand note.
    lines << shownText(entry.provenance.detail());
    const WriteVerification verification = entry.verification();
    if (verification.kind() == WriteVerification::Kind::unknown ||
        verification.kind() == WriteVerification::Kind::notSent) {
        lines << shownText(verification.reason());
    } else {
        lines << QStringLiteral("Verification records the device read-back immediately after this write, separately "
                                "from the later comparison below.");
    }
    // Differences are listed only when there is a report that is not verified clean.
    if (const auto report = entry.report(); report && !report->verifiedClean) {
        for (const auto& difference : report->unexpectedDifferences) lines << shownText(difference.description());
    }
    // The comparand note gets the short-time date form through this function.
    const auto shortTime = [&dates](tessellon::Date d) { return dates.abbreviatedDateShortTime(d); };
    if (const auto note = P::comparandNote(entry.outcome, shortTime)) lines << *note;
    return lines;
}

void WriteHistoryRow::fillDetails(const DateTexts& dates) {
    auto* details = static_cast<QVBoxLayout*>(detailBody_->layout());
    // The previous file name label shares the detailLine name, so it is retired here too.
    for (auto* line : detailBody_->findChildren<QLabel*>(QStringLiteral("detailLine"), Qt::FindDirectChildrenOnly))
        retire(line);
    // The file name is left out of detailsShown_: it comes from the snapshot, and a snapshot
    // change rebuilds the whole body.
    detailsShown_ = detailWords(dates);
    const QFont caption = ui::captionFont();
    for (const QString& text : detailsShown_) {
        auto* label = ui::wrappingLabel(text, caption, ui::secondary(palette()), false, detailBody_);
        label->setWordWrap(true);
        label->setObjectName(QStringLiteral("detailLine"));
        ui::markPartOf(label, this);
        details->addWidget(label);
    }
    fileName_ = ui::wrappingLabel(QString::fromStdString(inputs_.entry.snapshot.filename()), ui::monospacedFont(10),
                                  ui::secondary(palette()), true, detailBody_);
    fileName_->setObjectName(QStringLiteral("detailLine"));
    ui::markPartOf(fileName_, this);
    // Added last, the file name is the final line that detailLines returns.
    details->addWidget(fileName_);
}

// How this was determined, behind a disclosure.
QWidget* WriteHistoryRow::buildDetails(const DateTexts& dates) {
    // detailBody_ is filled before the disclosure is made to hold it.
    detailBody_ = new QWidget(body_);
    ui::column(detailBody_, {}, {.spacing = 4, .margins = QMargins(0, 2, 0, 0)});
    fillDetails(dates);
    disclosure_ = new ui::Disclosure(QStringLiteral("How this was determined"), detailBody_, body_);
    disclosure_->toggle()->setFont(ui::captionFont());
    // Led by the words shown, which voice control says; then which write's it is.
    ui::setAccessibleName(disclosure_->toggle(), QStringLiteral("How this was determined for the write of ") +
                                                     dates.abbreviatedDateStandardTime(inputs_.entry.snapshot.date));
    QPalette togglePalette = disclosure_->toggle()->palette();
    togglePalette.setColor(QPalette::ButtonText, ui::secondary(palette()));
    disclosure_->toggle()->setPalette(togglePalette);
    // The open state is set from inputs_ here, which is how a rebuild keeps the disclosure as it
    // was.
    disclosure_->toggle()->setChecked(inputs_.showDetail);
    // Toggling is only reported, through onDetailToggled when it is set.
    QObject::connect(disclosure_->toggle(), &QAbstractButton::toggled, this, [this](bool open) {
        if (onDetailToggled) onDetailToggled(open);
    });
    return disclosure_;
}

QLayout* WriteHistoryRow::buildActions(const DateTexts& dates) {
    actions_ = ui::row({}, {.spacing = 8});
    const QString when = dates.abbreviatedDateStandardTime(inputs_.entry.snapshot.date);
    // Made whether or not it is offered, so that it keeps its place among the row's controls
    // when the editor comes.
    stage_ = ui::smallButton(QStringLiteral("Stage this snapshot"),
                             QStringLiteral("Load the state from just before this write into the editor; apply it "
                                            "from there to roll back, through the normal review gate"),
                             body_);
    // Every row has these buttons: the names say which write, as the snapshots sheet's do.
    ui::setAccessibleName(stage_, QStringLiteral("Stage this snapshot of ") + when);
    // The callbacks read inputs_ when clicked, so after setInputs they hand over the current
    // entry's snapshot.
    QObject::connect(stage_, &QPushButton::clicked, this, [this] {
        if (inputs_.onStage) inputs_.onStage(inputs_.entry.snapshot);
    });
    reveal_ = ui::smallButton(QStringLiteral("Show in File Manager"),
                              QStringLiteral("Reveal the snapshot file, the rollback handle"), body_);
    // Led by the words shown, which voice control says.
    ui::setAccessibleName(reveal_, QStringLiteral("Show in File Manager the snapshot of ") + when);
    QObject::connect(reveal_, &QPushButton::clicked, this, [this] {
        if (inputs_.onReveal) inputs_.onReveal(inputs_.entry.snapshot);
    });
    ui::add(actions_, {stage_, reveal_, ui::stretch()});
    // Whether Stage is shown and enabled is decided in one place, here and in setInputs.
    refreshStage();
    return actions_;
}

void WriteHistoryRow::refreshStage() {
    // Stage is offered only while there is an editor.
    const bool offered = inputs_.editor != nullptr;
    // The focus is moved only when Stage goes from shown to hidden.
    if (!offered && !stage_->isHidden()) {
        // Hidden under the focus, Stage would hand it on to the next stop, heard: it waits on
        // the row for the list to put it back.
        if (stage_->hasFocus() || window()->focusWidget() == stage_)
            ui::unheard([this] { setFocus(Qt::OtherFocusReason); });
    }
    stage_->setVisible(offered);
    // A damaged snapshot would only be refused; the row's outcome says why.
    stage_->setEnabled(inputs_.stageEnabled && !inputs_.entry.snapshot.damage);
}

// The search goes through every depth, so it finds the lines inside the outcome part.
QList<HistoryChangeLine*> WriteHistoryRow::changeLines() const { return findChildren<HistoryChangeLine*>(); }

QStringList WriteHistoryRow::detailLines() const {
    QStringList lines;
    // Only direct children of detailBody_ are read, the file name included.
    for (auto* label : detailBody_->findChildren<QLabel*>(QStringLiteral("detailLine"), Qt::FindDirectChildrenOnly))
        lines << label->text();
    return lines;
}

// The disclosure's state is read, not inputs_.showDetail, which is set only when the row is built.
bool WriteHistoryRow::showDetail() const { return disclosure_->expanded(); }

}  // namespace quorvane
