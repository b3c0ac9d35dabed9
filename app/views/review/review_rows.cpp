#include "app/views/review/review_rows.h"

#include "app/review/review_editor.h"
#include "app/views/review/subject_icon.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/wrapping_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvane::review {

QWidget* appRow(ReviewEditor* editor, const tessellon::App& app, const QColor& identifierColor, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(new SubjectIcon(editor, tessellon::ChangeSubject::app(app.displayIdentifier, app.displayName), 16, row),
                    0, Qt::AlignVCenter);
    auto* name = ui::wrappingLabel(editor ? editor->displayName(app) : QString::fromStdString(app.displayIdentifier), ui::captionFont(),
                            std::nullopt, true, row);
    name->setObjectName(QStringLiteral("appName"));
    line->addWidget(name);
    // Names arrive with the device's app list, possibly after the row was built.
    if (editor)
        QObject::connect(editor, &ReviewEditor::changed, name, [name, naming = QPointer<ReviewEditor>(editor), app] {
            if (!naming) return;
            const QString now = naming->displayName(app);
            if (name->text() != now) name->setText(now);
        });
    line->addWidget(ui::wrappingLabel(QString::fromStdString(app.displayIdentifier), ui::monospacedFont(10),
                               identifierColor, true, row));
    line->addStretch(1);
    return row;
}

QWidget* differenceEntry(const tessellon::LayoutDifference& difference, const QFont& messageFont, const QColor& pathColor,
                         int verticalMargin, int spacing, QWidget* parent) {
    auto* entry = new QWidget(parent);
    auto* stack = new QVBoxLayout(entry);
    stack->setContentsMargins(0, verticalMargin, 0, verticalMargin);
    stack->setSpacing(spacing);
    stack->addWidget(ui::wrappingLabel(QString::fromStdString(difference.path), ui::monospacedFont(10), pathColor,
                                true, entry));
    stack->addWidget(ui::wrappingLabel(QString::fromStdString(difference.message), messageFont, std::nullopt, true, entry));
    return entry;
}

}  // namespace quorvane::review
