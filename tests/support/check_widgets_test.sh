#!/bin/sh
# scripts/check-widgets passes on the checkout and, on a tree with hand-built boxes, grids, forms,
# prompts and button helpers, names each offending file:line (and only those) and fails.
#   check_widgets_test.sh SOURCE_DIR
set -u
source_dir="$1"
check="$source_dir/scripts/check-widgets"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$check" "$source_dir" >"$work/out" 2>&1 || fail "the checkout is refused: $(cat "$work/out")"

tree="$work/tree"
mkdir -p "$tree/app/views/ui" "$tree/app/views/editor" "$tree/tests/app/views/ui" "$tree/tests/app/shell"
printf '%s\n' 'auto* row = new QHBoxLayout(this);' 'QMessageBox box(parent);' >"$tree/app/views/ui/kit.cpp"
printf '%s\n' 'auto* expected = new QVBoxLayout(&reference);' >"$tree/tests/app/views/ui/kit_test.cpp"
cat >"$tree/app/views/editor/view.cpp" <<'SOURCE'
// Built by hand before: new QVBoxLayout(this)
auto* row = new QHBoxLayout(this);
QPointer<QMessageBox> alert_;
QMessageBox* alert() const { return alert_; }
auto* box = new QMessageBox(host);
    QMessageBox::warning(this, title, text);
QMessageBox question(this);
auto* column = ui::column(this, {row});
SOURCE
cat >"$tree/app/views/editor/sheet.cpp" <<'SOURCE'
auto* grid = new QGridLayout;
QFormLayout facts(this);
auto* facts = ui::form({{label, field}});
auto* dialog = new QDialog(this);
class NamePrompt : public QDialog {
class PlanSheet : public QDialog {
QPushButton* plainButton(const QString& title, QWidget* parent) {
static QToolButton* roundButton(QWidget* parent)
QPushButton* Sheet::closeButton() const { return close_; }
    QPushButton* saveButton() const { return save_; }
auto* input = QInputDialog::getText(this, title, label);
SOURCE
cat >"$tree/app/views/editor/words.cpp" <<'SOURCE'
ui::setText(label_, name);
label_->setText(name);
    setAccessibleName(title);
row()->button()->setAccessibleDescription(help);
window()->setWindowTitle(name);
picker_.addItem(name, id);
auto* label = new QLabel(name, this);
auto* close = new QPushButton("Close", this);
auto* box = new QLabel(this);
QApplication::clipboard()->setText(path);
mime->setText(token);
void Sheet::setText(const QString& text) {
SOURCE
printf '%s\n' 'label->setText(text);' 'field->setAccessibleName(name);' >"$tree/app/views/ui/setters.cpp"
printf '%s\n' 'QPointer<QDialog> sheet = new QDialog(window);' 'field->setText(typed);' >"$tree/tests/app/shell/sheet_test.cpp"
printf '%s\n' '#include <QVBoxLayout>' 'QVBoxLayout* column = new  QVBoxLayout;' >"$tree/tests/app/shell/view.h"
cat >"$work/expected" <<'LIST'
app/views/editor/sheet.cpp:1:auto* grid = new QGridLayout;
app/views/editor/sheet.cpp:2:QFormLayout facts(this);
app/views/editor/sheet.cpp:4:auto* dialog = new QDialog(this);
app/views/editor/sheet.cpp:5:class NamePrompt : public QDialog {
app/views/editor/sheet.cpp:7:QPushButton* plainButton(const QString& title, QWidget* parent) {
app/views/editor/sheet.cpp:8:static QToolButton* roundButton(QWidget* parent)
app/views/editor/sheet.cpp:11:auto* input = QInputDialog::getText(this, title, label);
app/views/editor/view.cpp:2:auto* row = new QHBoxLayout(this);
app/views/editor/view.cpp:5:auto* box = new QMessageBox(host);
app/views/editor/view.cpp:6:    QMessageBox::warning(this, title, text);
app/views/editor/view.cpp:7:QMessageBox question(this);
app/views/editor/words.cpp:2:label_->setText(name);
app/views/editor/words.cpp:3:    setAccessibleName(title);
app/views/editor/words.cpp:4:row()->button()->setAccessibleDescription(help);
app/views/editor/words.cpp:5:window()->setWindowTitle(name);
app/views/editor/words.cpp:6:picker_.addItem(name, id);
app/views/editor/words.cpp:7:auto* label = new QLabel(name, this);
tests/app/shell/view.h:2:QVBoxLayout* column = new  QVBoxLayout;
LIST
if "$check" "$tree" >"$work/out" 2>"$work/err"; then
  fail "hand-built boxes pass"
fi
diff "$work/expected" "$work/out" >"$work/diff" || fail "offending lines differ: $(cat "$work/diff")"
[ -s "$work/err" ] || fail "no explanation on standard error"

[ "$failures" -eq 0 ] || exit 1
echo "check-widgets: passes the checkout, names each hand-built box, prompt, button helper and raw text setter"
