#pragma once

#include <QFormLayout>
#include <QString>

#include <initializer_list>

class QWidget;

namespace quorvane::ui {

// One line of a form: the name of a fact and the widget that shows it.
struct FormRow {
    QString label;
    QWidget* field;
};

// The facts named on the left in the body font, each name made beside its field (on the
// field's parent) as its buddy, as a form nested in another layout. A sheet's body reads
// each name with its value.
QFormLayout* form(std::initializer_list<FormRow> rows);

}  // namespace quorvane::ui
