#include "app/views/review/review_rows.h"

#include "app/core/shown_text.h"

#include "app/review/review_editor.h"
#include "app/views/review/subject_icon.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/wrapping_label.h"

#include <QLabel>
#include <QPointer>

namespace quorvane::review {

QWidget* appRow(ReviewEditor* editor, const tessellon::App& app, const QColor& identifierColor, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* icon =
        new SubjectIcon(editor, tessellon::ChangeSubject::app(app.displayIdentifier, app.displayName), 16, row);
    auto* name = ui::wrappingLabel(editor ? editor->displayName(app) : shownText(app.displayIdentifier),
                                   ui::captionFont(), std::nullopt, true, row);
    name->setObjectName(QStringLiteral("appName"));
    // Names arrive with the device's app list, possibly after the row was built.
    if (editor)
        QObject::connect(editor, &ReviewEditor::changed, name, [name, naming = QPointer<ReviewEditor>(editor), app] {
            if (!naming) return;
            const QString now = naming->displayName(app);
            if (name->text() != now) name->setText(now);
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

}  // namespace quorvane::review
