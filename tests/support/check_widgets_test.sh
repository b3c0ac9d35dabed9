#!/bin/sh
# scripts/check-widgets passes on the checkout and, on a tree with hand-built boxes, names each
# offending file:line (and only those) and fails.   check_widgets_test.sh SOURCE_DIR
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
printf '%s\n' '#include <QVBoxLayout>' 'QVBoxLayout* column = new  QVBoxLayout;' >"$tree/tests/app/shell/view.h"
cat >"$work/expected" <<'LIST'
app/views/editor/view.cpp:2:auto* row = new QHBoxLayout(this);
app/views/editor/view.cpp:5:auto* box = new QMessageBox(host);
app/views/editor/view.cpp:6:    QMessageBox::warning(this, title, text);
app/views/editor/view.cpp:7:QMessageBox question(this);
tests/app/shell/view.h:2:QVBoxLayout* column = new  QVBoxLayout;
LIST
if "$check" "$tree" >"$work/out" 2>"$work/err"; then
  fail "hand-built boxes pass"
fi
diff "$work/expected" "$work/out" >"$work/diff" || fail "offending lines differ: $(cat "$work/diff")"
[ -s "$work/err" ] || fail "no explanation on standard error"

[ "$failures" -eq 0 ] || exit 1
echo "check-widgets: passes the checkout, names each hand-built box"
