#include "app/views/ui/spoken_text.h"

#include "app/core/bidi.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/controls_accessible.h"
#include "app/views/ui/menu_shortcuts.h"
#include "app/views/ui/text_runs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>

namespace quorvane::ui {

namespace {

// A text with what it set off in isolates (a name, a path, what a person typed) taken out, each
// stood for by one letter that is in no text given: the words around are reworded, what a
// person or a device named is heard as drawn.
struct SetAside {
    QString words;
    QStringList names;
    QChar stand;

    explicit SetAside(const QString& text) {
        if (!std::any_of(text.begin(), text.end(),
                         [](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; })) {
            words = text;
            return;
        }
        // A letter to the rules around it ("(name)" reads as an aside, "name's" keeps its
        // apostrophe); Yi syllables are in no text of the app's own.
        stand = QChar(0xA000);
        while (text.contains(stand)) stand = QChar(stand.unicode() + 1);
        qsizetype depth = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c >= 0x2066 && c <= 0x2068) {
                // An isolate is the app's only with the pop that closes it.
                if (depth++ == 0) {
                    if (closes(text, i)) start = i;
                    else depth = 0;
                }
            } else if (c == 0x2069 && depth > 0 && --depth == 0) {
                names << withoutIsolation(text.mid(start + 1, i - start - 1));
                words += stand;
            } else if (depth == 0) {
                words += text.at(i);
            }
        }
        words = withoutIsolation(words);
    }

    QString putBack(const QString& spoken) const {
        if (names.isEmpty()) return spoken;
        QString out;
        out.reserve(spoken.size());
        qsizetype next = 0;
        for (QChar c : spoken) {
            if (c == stand && next < names.size()) out += names[next++];
            else out += c;
        }
        return out;
    }

private:
    static bool closes(const QString& text, qsizetype open) {
        qsizetype depth = 0;
        for (qsizetype i = open; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c >= 0x2066 && c <= 0x2068) ++depth;
            else if (c == 0x2069 && --depth == 0) return true;
        }
        return false;
    }
};

QString wordsSpoken(QString out);

}  // namespace

QString spokenWords(const QString& text) {
    const SetAside aside(text);
    return aside.putBack(wordsSpoken(aside.words));
}

namespace {

QString wordsSpoken(QString out) {
    static const QRegularExpression bullet(QStringLiteral("^[ \\t]*[\u2022\u00B7][ \\t]*"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression dot(QStringLiteral("[ \\t]*[\u00B7\u2022][ \\t]*"));
    static const QRegularExpression asciiArrow(QStringLiteral("[ \\t]*->[ \\t]*"));
    static const QRegularExpression arrow(QStringLiteral("[ \\t]*\u2192[ \\t]*"));
    static const QRegularExpression times(QStringLiteral("(\\d)[ \\t]*\u00D7[ \\t]*(\\d)"));
    static const QRegularExpression range(QStringLiteral("(\\d)[ \\t]*[\u2013\u2014][ \\t]*(\\d)"));
    static const QRegularExpression pause(QStringLiteral("[ \\t]+\u2014[ \\t]+"));
    // Quotation marks; a closing single one between letters is an apostrophe and stays.
    static const QRegularExpression quote(
        QStringLiteral("[\"\u201C\u201D\u00AB\u00BB]|\u2018|(?<!\\w)\u2019|\u2019(?!\\w)"));
    static const QRegularExpression about(QStringLiteral("~[ \\t]*(?=\\d)"));
    static const QRegularExpression oneSecond(QStringLiteral("\\b1 s\\b"));
    static const QRegularExpression seconds(QStringLiteral("(\\d) s\\b"));
    static const QRegularExpression plural(QStringLiteral("(\\w)\\(s\\)"));
    static const QRegularExpression index(QStringLiteral("(\\w)\\[([^\\[\\]\\n]*)\\]"));
    // What brackets of any kind hold reads as an aside between commas.
    static const QRegularExpression open(QStringLiteral("[ \\t]*[\\(\\[\\{<][ \\t]*"));
    static const QRegularExpression close(QStringLiteral("[ \\t]*[\\)\\]\\}>][ \\t]*(?=\\w)"));
    static const QRegularExpression closeLast(QStringLiteral("[ \\t]*[\\)\\]\\}>]"));
    static const QRegularExpression lineStartComma(QStringLiteral("^[ \\t]*,[ \\t]*"),
                                                   QRegularExpression::MultilineOption);
    static const QRegularExpression commaBefore(QStringLiteral(",[ \\t]*(?=[,:;.?!\u2026]|$)"),
                                                QRegularExpression::MultilineOption);
    // A rule is tried only on a text holding a symbol it looks for: most texts hold none, and a
    // pattern is compiled, for the machine too, when first matched.
    const auto holds = [&out](QStringView any) {
        return std::any_of(any.begin(), any.end(), [&out](QChar c) { return out.contains(c); });
    };
    if (holds(u"\u2022\u00B7")) {
        out.replace(bullet, QString());
        out.replace(dot, QStringLiteral(", "));
    }
    if (holds(u"\u00D7")) out.replace(times, QStringLiteral("\\1 by \\2"));
    if (holds(u"\u2013\u2014")) {
        out.replace(range, QStringLiteral("\\1 to \\2"));
        out.replace(pause, QStringLiteral(", "));
    }
    if (out.contains(QLatin1String("->"))) out.replace(asciiArrow, QStringLiteral(" \u2192 "));
    if (holds(u"\"\u201C\u201D\u00AB\u00BB\u2018\u2019")) out.replace(quote, QString());
    if (holds(u"~")) out.replace(about, QStringLiteral("about "));
    if (out.contains(QLatin1String(" s"))) {
        out.replace(oneSecond, QStringLiteral("1 second"));
        out.replace(seconds, QStringLiteral("\\1 seconds"));
    }
    if (out.contains(QLatin1String("(s)"))) out.replace(plural, QStringLiteral("\\1s"));
    // A key's index ("pages[0][2]") reads as its numbers.
    if (holds(u"["))
        for (QString before; before != out;) {
            before = out;
            out.replace(index, QStringLiteral("\\1 \\2"));
        }
    if (holds(u"([{<")) out.replace(open, QStringLiteral(", "));
    if (holds(u")]}>")) {
        out.replace(close, QStringLiteral(", "));
        out.replace(closeLast, QString());
    }
    if (!holds(u",\u2192")) return out;
    out.replace(lineStartComma, QString());
    out.replace(commaBefore, QString());
    // Line by line: an arrow joins two things ("a to b") or a chain of steps.
    QStringList lines = out.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const bool chain = line.count(QChar(0x2192)) >= 2;
        line.replace(arrow, chain ? QStringLiteral(", then ") : QStringLiteral(" to "));
        line.replace(lineStartComma, QString());
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

namespace {

const char* const disclosureProperty = "quorvaneDisclosureToggle";
const char* const sheetBodyProperty = "quorvaneSheetBody";
const char* const describesProperty = "quorvaneDescribes";
const char* const announcedProperty = "quorvaneAnnounced";
const char* const bodyAreaProperty = "quorvaneBodyArea";
const char* const readingStopProperty = "quorvaneReadingStop";
const char* const controlsOnlyProperty = "quorvaneControlsOnly";
const char* const bodyReadProperty = "quorvaneBodyRead";

// What waits for a dialog's body to be read, once.
class BodyRead : public QObject {
public:
    BodyRead(QWidget* dialog, std::function<void()> then) : QObject(dialog), then_(std::move(then)) {}

    // Asked by the screen reader over the bus: what waits runs once that call has been answered.
    void read() {
        if (!then_) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                const auto then = std::move(then_);
                then_ = nullptr;
                parent()->setProperty(bodyReadProperty, QVariant());
                deleteLater();
                if (then) then();
            },
            Qt::QueuedConnection);
    }

private:
    std::function<void()> then_;
};

bool takesTab(const QWidget* w) { return !w->isWindow() && (w->focusPolicy() & Qt::TabFocus); }

// A Tab stop, or what holds one.
bool holdsControl(const QWidget* w) {
    if (takesTab(w)) return true;
    const auto inner = w->findChildren<QWidget*>();
    return std::any_of(inner.begin(), inner.end(), takesTab);
}

// The whole kept to its controls that `w` is inside, if any.
const QWidget* controlsOnlyWhole(const QWidget* w) {
    for (const QWidget* at = w->parentWidget(); at && !w->isWindow(); w = at, at = at->parentWidget())
        if (at->property(controlsOnlyProperty).toBool()) return at;
    return nullptr;
}

// Inside a whole kept to its controls, and none of them: a screen reader never hears of it.
bool leftOut(const QObject* object) {
    if (!object || !object->isWidgetType()) return false;
    const auto* w = static_cast<const QWidget*>(object);
    const QWidget* whole = controlsOnlyWhole(w);
    if (!whole) return false;
    for (const QWidget* at = w; at != whole; at = at->parentWidget())
        if (!holdsControl(at)) return true;
    return false;
}

// Made, filled in or shown before its window is on screen: a screen reader meets the window as
// it is once shown, and every event before that is one more it goes through first (a review's
// exact diff told each of its lines as it was filled in).
bool unshownWindowPart(const QObject* object) {
    if (!object || !object->isWidgetType()) return false;
    const auto* w = static_cast<const QWidget*>(object);
    const QWidget* window = w->window();
    const QWindow* handle = window->windowHandle();
    if (!handle) return true;
    return w != window && !handle->isVisible();
}

// The dialog whose description `label`'s text is part of, if any: an alert's, or the one whose
// marked body shows it.
QWidget* describedDialog(const QWidget* label) {
    if (auto* box = qobject_cast<QMessageBox*>(label->window())) return box;
    for (const QWidget* w = label->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (w->property(sheetBodyProperty).toBool()) return qobject_cast<QDialog*>(label->window());
    return nullptr;
}

// A description a tooltip gave is in words already (setPlainToolTip): said again, a name in it
// would lose its quotes.
QString spokenDescription(const QWidget* w) {
    const QString given = w->accessibleDescription();
    return given == w->property("plainToolTipDescription").toString() ? given : spokenWords(given);
}

QString spokenLabelText(const QLabel* label) {
    QString text = label->text();
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) text = QTextDocumentFragment::fromHtml(text).toPlainText();
    return spokenWords(text);
}

class SpokenLabel : public QAccessibleWidget {
public:
    explicit SpokenLabel(QLabel* label)
        : QAccessibleWidget(label, label->text().isEmpty() && !label->pixmap().isNull() ? QAccessible::Graphic
                                                                                        : QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(object());
        switch (t) {
        case QAccessible::Name:
            return label->accessibleName().isEmpty() ? spokenLabelText(label) : spokenWords(label->accessibleName());
        case QAccessible::Description: return spokenDescription(label);
        default: return QAccessibleWidget::text(t);
        }
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        auto out = QAccessibleWidget::relations(match);
        const auto* label = static_cast<const QLabel*>(object());
        if ((match & QAccessible::Labelled) && label->buddy())
            if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(label->buddy()))
                out.append({buddy, QAccessible::Labelled});
        // A body's text is its dialog's description: related to the dialog, it is not read a
        // second time as a loose label when the dialog opens.
        QWidget* described = describedDialog(label);
        // Asked while its dialog is shown, the screen reader is going through the body to read
        // it with the dialog (an event's print asks for the name and description only).
        if (described && described->isVisible())
            if (auto* waiting = qvariant_cast<QObject*>(described->property(bodyReadProperty)))
                static_cast<BodyRead*>(waiting)->read();
        if (!described) described = label->property(describesProperty).value<QWidget*>();
        if (!described && label->property(announcedProperty).toBool()) described = label->window();
        if ((match & QAccessible::Label) && described)
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(described))
                out.append({a, QAccessible::Label});
        return out;
    }
};

QString spokenText(const QLabel* label) {
    return (label->accessibleName().isEmpty() ? spokenLabelText(label) : spokenWords(label->accessibleName()))
        .trimmed();
}

// The labels shown in a dialog's marked body, one a line; not its title again. A label with
// a buddy reads as "Name: value", the buddy's labels after it, wherever they were made.
QString sheetBodyText(const QWidget* dialog) {
    QStringList lines;
    const QString title = spokenWords(dialog->windowTitle());
    for (const auto* body : dialog->findChildren<QWidget*>()) {
        if (!body->property(sheetBodyProperty).toBool()) continue;
        const auto labels = body->findChildren<QLabel*>();
        auto shown = [&](const QLabel* label) { return label->isVisibleTo(dialog) && !spokenText(label).isEmpty(); };
        auto valueOf = [&](const QWidget* buddy) {
            QStringList parts;
            if (const auto* label = qobject_cast<const QLabel*>(buddy); label && shown(label))
                parts << spokenText(label);
            for (const QLabel* label : buddy->findChildren<QLabel*>())
                if (shown(label)) parts << spokenText(label);
            return parts.join(QStringLiteral(", "));
        };
        auto inBuddy = [&](const QLabel* label) {
            for (const QLabel* other : labels)
                if (other->buddy() && other->isVisibleTo(dialog) &&
                    (other->buddy() == label || other->buddy()->isAncestorOf(label)))
                    return true;
            return false;
        };
        for (const QLabel* label : labels) {
            if (!shown(label) || inBuddy(label)) continue;
            QString text = spokenText(label);
            if (text == title) continue;
            if (label->buddy()) {
                const QString value = valueOf(label->buddy());
                if (!value.isEmpty()) text += QStringLiteral(": ") + value;
            }
            lines << text;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// A window: its title without marks. An alert also reads its text and informative text.
class SpokenWindow : public QAccessibleWidget {
public:
    SpokenWindow(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override {
        const auto* w = widget();
        switch (t) {
        case QAccessible::Name:
            return spokenWords(w->accessibleName().isEmpty() ? w->windowTitle() : w->accessibleName());
        case QAccessible::Description: {
            if (!w->accessibleDescription().isEmpty()) return spokenWords(w->accessibleDescription());
            const auto* box = qobject_cast<const QMessageBox*>(w);
            if (!box) return sheetBodyText(w);
            QString body = box->text();
            if (!box->informativeText().isEmpty()) body += QLatin1Char('\n') + box->informativeText();
            if (box->textFormat() != Qt::PlainText && Qt::mightBeRichText(body))
                body = QTextDocumentFragment::fromHtml(body).toPlainText();
            // A notice repeats its title as its text.
            if (body.startsWith(box->windowTitle() + QLatin1Char('\n'))) body = body.mid(box->windowTitle().size() + 1);
            return spokenWords(body == box->windowTitle() ? QString() : body);
        }
        default: return QAccessibleWidget::text(t);
        }
    }
};

// A scrolling body's Tab stop: its name, then the body it holds, which the person came back
// to hear (its name alone is a silent stop).
class BodyArea : public QAccessibleWidget {
public:
    explicit BodyArea(QWidget* area) : QAccessibleWidget(area, QAccessible::Pane) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return sheetBodyText(widget()->window());
        return QAccessibleWidget::text(t);
    }
};

class ReadingStop : public QAccessibleWidget {
public:
    explicit ReadingStop(QWidget* stop) : QAccessibleWidget(stop, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(t);
        QStringList lines;
        for (const QLabel* label : widget()->findChildren<QLabel*>())
            if (label->isVisibleTo(widget()) && !spokenText(label).isEmpty()) lines << spokenText(label);
        return lines.join(QLatin1Char('\n'));
    }
};

// A read-only text area (an exact diff) read in words, line by line: its offsets count the
// spoken lines, each of which stands for one drawn line, so the caret keeps its line.
class SpokenReadingText : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SpokenReadingText(QTextEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return spoken().join(QLatin1Char('\n'));
        if (t == QAccessible::Name) return spokenWords(QAccessibleWidget::text(t));
        return QAccessibleWidget::text(t);
    }

    void selection(int, int* start, int* end) const override { *start = *end = cursorPosition(); }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return spokenOffset(edit()->textCursor().position()); }
    void setCursorPosition(int position) override {
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(drawnOffset(position));
        edit()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override {
        return spoken().join(QLatin1Char('\n')).mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(spoken().join(QLatin1Char('\n')).size()); }
    QRect characterRect(int offset) const override {
        QTextCursor cursor(edit()->document());
        cursor.setPosition(drawnOffset(offset));
        const QRect r = edit()->cursorRect(cursor);
        return QRect(edit()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return spokenOffset(edit()->cursorForPosition(edit()->viewport()->mapFromGlobal(point)).position());
    }
    void scrollToSubstring(int startIndex, int) override {
        QTextCursor cursor(edit()->document());
        cursor.setPosition(drawnOffset(startIndex));
        edit()->setTextCursor(cursor);
        edit()->ensureCursorVisible();
    }
    // No attributes: one run over the whole text. An empty run at each offset would have a
    // screen reader read each line one letter short.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        if (offset < 0 || offset > *endOffset) *startOffset = *endOffset = -1;
        return QString();
    }

private:
    QTextEdit* edit() const { return static_cast<QTextEdit*>(object()); }
    QStringList spoken() const {
        QStringList lines;
        for (QTextBlock b = edit()->document()->begin(); b.isValid(); b = b.next())
            lines << spokenWords(b.text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return lines;
    }
    // A drawn position's place in the spoken text: the same line, as far in as that line goes.
    int spokenOffset(int drawn) const {
        const QTextBlock at = edit()->document()->findBlock(drawn);
        const QStringList lines = spoken();
        int start = 0;
        for (int i = 0; i < at.blockNumber() && i < lines.size(); ++i) start += int(lines[i].size()) + 1;
        const int line = at.blockNumber() < lines.size() ? int(lines[at.blockNumber()].size()) : 0;
        return start + std::min(drawn - at.position(), line);
    }
    int drawnOffset(int spokenAt) const {
        const QStringList lines = spoken();
        int start = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const int end = start + int(lines[i].size());
            if (spokenAt <= end || i + 1 == lines.size()) {
                const QTextBlock block = edit()->document()->findBlockByNumber(i);
                return block.position() + std::clamp(spokenAt - start, 0, std::max(0, block.length() - 1));
            }
            start = end + 1;
        }
        return 0;
    }
};

class DisclosureToggle : public QAccessibleWidget {
public:
    explicit DisclosureToggle(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = static_cast<const QAbstractButton*>(object())->isChecked();
        s.collapsed = !s.expanded;
        s.checkable = false;
        s.checked = false;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return spokenWords(static_cast<const QAbstractButton*>(object())->text());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<QAbstractButton*>(object())->click();
        else QAccessibleWidget::doAction(name);
    }
};

// A pick-one box named by its label, as voice control and a screen reader's find say it;
// what it shows is its value, and its description unless it has one of its own. (Qt names it
// by its value here and leaves the label to a relation some tools do not follow.)
class LabelledComboBox : public QAccessibleWidget {
public:
    explicit LabelledComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            if (!box()->accessibleName().isEmpty()) return spokenWords(box()->accessibleName());
            if (const QLabel* label = labelOf(box())) return spokenLabelText(label).remove(QLatin1Char('&'));
            return spokenWords(box()->currentText());
        }
        case QAccessible::Value: return spokenWords(box()->currentText());
        // Orca 43 reads no value of a box named by its label: the choice is read as its
        // description when the focus arrives.
        case QAccessible::Description:
            if (!box()->accessibleDescription().isEmpty()) return spokenDescription(box());
            return spokenWords(box()->currentText());
        default: return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) return;
        if (box()->view()->isVisible()) box()->hidePopup();
        else box()->showPopup();
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }
    static const QLabel* labelOf(const QWidget* w) {
        for (const QLabel* label : w->window()->findChildren<QLabel*>())
            if (label->buddy() == w) return label;
        return nullptr;
    }
};

// Qt clears a field's selection as the focus leaves it, before the focus arrives elsewhere, and
// Orca, still on the field, says "Text unselected" ahead of where the focus went. The selection
// is cleared first here with that change kept from the screen reader; the field then has none
// to clear.
class QuietDeselect : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusOut) return false;
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (!field || !field->hasSelectedText()) return false;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Qt keeps the selection for these.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        unheard([field] { field->deselect(); });
        return false;
    }
};

// A popup menu takes the keyboard from its window, and Qt tells the bridge the window's state
// changed although it stays the active one; Orca hears that as the window activated again and
// reads its title after the menu's first item. Nothing changed for the window: not told.
class StillActiveWindow : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusOut || !event->spontaneous() || !watched->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(watched);
        QWidget* active = QApplication::activeWindow();
        return QApplication::activePopupWidget() && active && active->windowHandle() == window;
    }
};

// Keys reach the box only while its list is closed (the open list says each row it reaches); a
// key or the wheel that changed the choice has it said once the box has taken it.
class ChoiceSpeaker : public QObject {
public:
    explicit ChoiceSpeaker(QComboBox* box) : QObject(box), box_(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::Wheel)) return false;
        QMetaObject::invokeMethod(
            this,
            [this, before = box_->currentIndex()] {
                if (box_->currentIndex() == before || box_->currentIndex() < 0 || !box_->hasFocus() ||
                    box_->view()->isVisible())
                    return;
                announce(box_, box_->currentText());
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QComboBox* box_;
};

QAccessibleInterface* spokenFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (auto* label = qobject_cast<QLabel*>(object)) return new SpokenLabel(label);
    if (auto* button = qobject_cast<QAbstractButton*>(object); button && button->property(disclosureProperty).toBool())
        return new DisclosureToggle(button);
    if (auto* box = qobject_cast<QComboBox*>(object); box && !box->isEditable()) return new LabelledComboBox(box);
    if (w->property(bodyAreaProperty).toBool()) return new BodyArea(w);
    if (auto* edit = qobject_cast<QTextEdit*>(object); edit && edit->isReadOnly()) return new SpokenReadingText(edit);
    if (w->property(readingStopProperty).toBool()) return new ReadingStop(w);
    if (qobject_cast<QMessageBox*>(object)) return new SpokenWindow(w, QAccessible::AlertMessage);
    if (qobject_cast<QDialog*>(object)) return new SpokenWindow(w, QAccessible::Dialog);
    if (!takesTab(w) && controlsOnlyWhole(w)) return new ControlsAccessible(w);
    return nullptr;
}

QAccessible::UpdateHandler& passedOn() {
    static QAccessible::UpdateHandler handler = nullptr;
    return handler;
}

// What happens to a whole's texts is its own to tell, as its name and description change. The
// focus is always told, wherever a click put it.
void tellTree(QAccessibleEvent* event) {
    if (!toldToScreenReader(event)) return;
    if (QAccessible::UpdateHandler next = passedOn()) {
        next(event);
        return;
    }
    // The bridge is reached with no handler in place.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&tellTree);
}

}  // namespace

namespace {

// One filter of each kind on the application, made again for an application made again.
template <typename Filter>
void filterApplication(QPointer<Filter>& filter) {
    QCoreApplication* app = QCoreApplication::instance();
    if (filter || !app) return;
    filter = new Filter;
    filter->setParent(app);
    app->installEventFilter(filter);
}

}  // namespace

void installSpokenText() {
    static const bool installed = [] {
        QAccessible::installFactory(spokenFactory);
        wholeTextRunsForFields();
        tellMenuShortcuts();
        passedOn() = QAccessible::installUpdateHandler(&tellTree);
        return true;
    }();
    (void)installed;
    static QPointer<QuietDeselect> quiet;
    static QPointer<StillActiveWindow> stillActive;
    filterApplication(quiet);
    filterApplication(stillActive);
}

void whenBodyRead(QWidget* dialog, std::function<void()> then) {
    installSpokenText();
    if (!QAccessible::isActive()) {
        then();
        return;
    }
    auto* waiting = new BodyRead(dialog, std::move(then));
    dialog->setProperty(bodyReadProperty, QVariant::fromValue(static_cast<QObject*>(waiting)));
}

void markSheetBody(QWidget* body) {
    installSpokenText();
    body->setProperty(sheetBodyProperty, true);
}

void markAnnounced(QLabel* status) {
    installSpokenText();
    status->setProperty(announcedProperty, true);
}

void markBodyArea(QWidget* area) {
    installSpokenText();
    area->setProperty(bodyAreaProperty, true);
}

void markReadingStop(QWidget* stop) {
    installSpokenText();
    stop->setProperty(readingStopProperty, true);
    stop->setFocusPolicy(Qt::TabFocus);
}

void markPartOf(QLabel* label, QWidget* whole) {
    installSpokenText();
    label->setProperty(describesProperty, QVariant::fromValue(whole));
}

void keepToControls(QWidget* whole) {
    installSpokenText();
    whole->setProperty(controlsOnlyProperty, true);
}

bool toldToScreenReader(const QObject* object) { return !leftOut(object); }

bool toldToScreenReader(QAccessibleEvent* event) {
    const auto type = event->type();
    if (type == QAccessible::ObjectDestroyed || type == QAccessible::Focus) return true;
    return !unshownWindowPart(event->object()) && toldToScreenReader(event->object());
}

QList<QWidget*> shownChildren(const QWidget* widget) {
    QList<QWidget*> shown;
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow() && !w->isHidden() && holdsControl(w))
            shown << w;
    return shown;
}

void unheard(const std::function<void()>& change) {
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    change();
    QAccessible::installUpdateHandler(previous);
}

void markDescriptionOf(QLabel* note, QWidget* control) {
    installSpokenText();
    note->setProperty(describesProperty, QVariant::fromValue(control));
    control->setAccessibleDescription(spokenLabelText(note));
}

void sayChoiceChanges(QComboBox* box) {
    installSpokenText();
    box->installEventFilter(new ChoiceSpeaker(box));
}

void markDisclosureToggle(QWidget* toggle) {
    installSpokenText();
    toggle->setProperty(disclosureProperty, true);
}

}  // namespace quorvane::ui
