#include "app/views/ui/form_layout.h"

#include "app/views/ui/fonts.h"
#include "app/views/ui/wrapping_label.h"

#include <QWidget>

namespace quorvane::ui {

QFormLayout* form(std::initializer_list<FormRow> rows) {
    auto* layout = new QFormLayout;
    layout->setLabelAlignment(Qt::AlignLeft);
    for (const FormRow& row : rows) {
        auto* label = wrappingLabel(row.label, bodyFont(), std::nullopt, false, row.field->parentWidget());
        // Made after its field, the name would be read after the value: its buddy ties them.
        label->setBuddy(row.field);
        layout->addRow(label, row.field);
    }
    return layout;
}

}  // namespace quorvane::ui
