/*
 * Builds the rows that list dropped apps and layout differences. appRow lays out an icon, a name
 * and a monospaced identifier, and keeps the name in step with the editor's changed signal.
 * differenceEntry stacks a path label over a message label. differenceText instead writes every
 * difference into one ReadingText, two blocks per difference, and sizes it to its content.
 * ReadingText has no scroll bars and refits its height whenever its width changes, so the list
 * around it does the scrolling.
 */
#include "app/views/review/review_rows.h"

#include "app/core/shown_text.h"

#include "app/review/review_editor.h"
#include "app/views/review/subject_icon.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/wrapping_label.h"

#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <cmath>

namespace quorvane::review {

namespace {

class ReadingText : public QTextEdit {
public:
    // Selectable and focusable, left by Tab, with no frame, margin or background: it reads like a
    // label that still has a caret.
    explicit ReadingText(QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::StrongFocus);
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
    }

    // Its height follows the lines its width wraps the text into.
    void fitHeight() {
        // Before the first layout the viewport can have no width; the widget's own width is used
        // then, so the text is not wrapped at zero.
        document()->setTextWidth(viewport()->width() > 0 ? viewport()->width() : width());
        // The document's height is fractional, so it is rounded up to keep the last line from
        // being clipped; the frame is counted above and below.
        const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
        // Setting an unchanged height is skipped, avoiding a needless relayout.
        if (height != this->height()) setFixedHeight(height);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // Only a width change alters the wrapping; a height-only resize, such as the one
        // setFixedHeight causes, does not refit, so fitting cannot loop.
        if (event->size().width() != event->oldSize().width()) fitHeight();
    }
};

}  // namespace

QWidget* appRow(ReviewEditor* editor, const tessellon::App& app, const QColor& identifierColor, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* icon =
        new SubjectIcon(editor, tessellon::ChangeSubject::app(app.displayIdentifier, app.displayName), 16, row);
    // Without an editor the identifier stands in for the name.
    auto* name = ui::wrappingLabel(editor ? editor->displayName(app) : shownText(app.displayIdentifier),
                                   ui::captionFont(), std::nullopt, true, row);
    name->setObjectName(QStringLiteral("appName"));
    // Names arrive with the device's app list, possibly after the row was built.
    if (editor)
        QObject::connect(editor, &ReviewEditor::changed, name, [name, naming = QPointer<ReviewEditor>(editor), app] {
            // The editor is held through a QPointer, so a destroyed editor is skipped; the
            // connection is bound to the label and ends when the label is deleted.
            if (!naming) return;
            const QString now = naming->displayName(app);
            // The text is set only when it differs, so a label that has not changed is not reset.
            if (name->text() != now) ui::setText(name, now);
        });
    auto* identifier =
        ui::wrappingLabel(shownText(app.displayIdentifier), ui::monospacedFont(10), identifierColor, true, row);
    ui::row(row, {{icon, 0, Qt::AlignVCenter}, name, identifier, ui::stretch()}, {.spacing = 6, .margin = 0});
    return row;
}

QWidget* differenceEntry(const tessellon::LayoutDifference& difference, const QFont& messageFont,
                         const QColor& pathColor, int verticalMargin, int spacing, QWidget* parent) {
    auto* entry = new QWidget(parent);
    auto* path = ui::wrappingLabel(shownText(difference.path), ui::monospacedFont(10), pathColor, true, entry);
    auto* message = ui::wrappingLabel(shownText(difference.message), messageFont, std::nullopt, true, entry);
    ui::column(entry, {path, message}, {.spacing = spacing, .margins = QMargins(0, verticalMargin, 0, verticalMargin)});
    return entry;
}

QTextEdit* differenceText(const std::vector<tessellon::LayoutDifference>& differences, const QString& name,
                          const QFont& messageFont, const QColor& pathColor, QWidget* parent) {
    auto* text = new ReadingText(parent);
    ui::setAccessibleName(text, name);
    text->setFont(messageFont);
    QTextCharFormat path;
    path.setFont(ui::monospacedFont(10));
    path.setForeground(pathColor);
    QTextCharFormat message;
    message.setFont(messageFont);
    // Each entry the path over its message, 2 points apart, with 2 points above and below.
    QTextBlockFormat pathLine;
    pathLine.setTopMargin(2);
    QTextBlockFormat messageLine;
    messageLine.setTopMargin(2);
    messageLine.setBottomMargin(2);
    QTextCursor at(text->document());
    bool first = true;
    for (const auto& difference : differences) {
        // A new document already holds one empty block; the first path goes into it and each later
        // path into a new block, so no blank line leads the text.
        if (first) at.setBlockFormat(pathLine);
        else at.insertBlock(pathLine);
        first = false;
        at.insertText(QString::fromStdString(difference.path), path);
        at.insertBlock(messageLine);
        at.insertText(QString::fromStdString(difference.message), message);
    }
    // Puts the caret at the start, so keyboard reading begins on the first path.
    text->moveCursor(QTextCursor::Start);
    // Sizes the text for its current width at once; later width changes refit it through
    // resizeEvent.
    text->fitHeight();
    return text;
}

}  // namespace quorvane::review
