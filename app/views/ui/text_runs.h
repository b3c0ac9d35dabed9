#pragma once

namespace quorvane::ui {

// Qt 6.4 gives a text field's attributes as an empty run at each offset. Orca reads a line as
// the runs it spans, so it reads every field one letter short ("Map" for "Maps"). Fields are
// given the run they have instead, their whole text, with all else as Qt has it. Installed once.
void wholeTextRunsForFields();

}  // namespace quorvane::ui
