#!/bin/sh
# Run inside a minimal Debian root by scripts/check-package --clean-root, with the package, the
# simulated device and its phone in this script's folder: installs the package with apt, runs
# the three programs, then removes it and checks that none of its files is left.
#   check_installed_package.sh VERSION
set -eu
version="$1"
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "clean root: $*" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
apt-get install -y "$here"/quorvane_*_amd64.deb

for program in quorvane-mcp quorvane-cli; do
  [ "$($program --version)" = "$program $version" ] || fail "$program --version: $($program --version)"
done
[ "$(QT_QPA_PLATFORM=offscreen quorvane --version 2>/dev/null)" = "quorvane $version" ] ||
  fail "quorvane --version: $(QT_QPA_PLATFORM=offscreen quorvane --version 2>&1)"
quorvane-cli --help | grep -q '^Usage: quorvane-cli' || fail "quorvane-cli --help: $(quorvane-cli --help 2>&1)"
MANPAGER=cat man quorvane-cli | grep -q 'quorvane-cli' || fail "man quorvane-cli shows no page"

# The agent server answers initialize against the simulated phone on the root's own /run.
mkdir -p /run
"$here/quorvane-simdevice" /var/run/usbmuxd "$here/phone.json" >"$here/simdevice.log" 2>&1 </dev/null &
sim=$!
while [ ! -S /var/run/usbmuxd ]; do
  kill -0 "$sim" 2>/dev/null || { cat "$here/simdevice.log" >&2; fail "the simulated phone did not start"; }
  sleep 0.05
done
request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"clean-root","version":"1"}}}'
reply="$(printf '%s\n' "$request" | XDG_DATA_HOME="$here/data" quorvane-mcp)"
kill "$sim"
wait "$sim" 2>/dev/null || true
case "$reply" in
  *'"id":1'*'"serverInfo":{"name":"quorvane","version":"'"$version"'"}'*) ;;
  *) fail "quorvane-mcp answered initialize with: $reply" ;;
esac

dpkg -L quorvane >"$here/files"
apt-get remove -y quorvane
if dpkg-query -W -f='${db:Status-Abbrev}' quorvane 2>/dev/null | grep -q '^.i'; then
  fail "quorvane is still installed"
fi
left=0
while read -r path; do
  # Folders the package shares with others (/usr/bin, /usr/share/man/man1...) stay.
  if [ -e "$path" ] && [ ! -d "$path" ]; then echo "left behind: $path" >&2; left=1; fi
done <"$here/files"
[ ! -e /usr/share/doc/quorvane ] || { echo "left behind: /usr/share/doc/quorvane" >&2; left=1; }
[ "$left" = 0 ] || fail "apt remove left files of the package"
echo "clean root: installed, ran and removed quorvane $version"
