#!/usr/bin/env bash
# Starts the real program under a real X server from a fresh program folder and waits for its main
# window "NEB - Updater" to appear.
set -euo pipefail
program=$1
work=$(mktemp -d)
cleanup() {
    [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"
if ! neb_start_xvfb "$work"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

mkdir -p "$work/neb" "$work/tmp"
cp "$program" "$work/neb/"
printf '[db64]\r\nServer=none\r\n[Updater]\r\ncbDBO=Yes\r\n' >"$work/neb/neb.ini"
DISPLAY="$xvfb_display" TMPDIR="$work/tmp" NEB_REGISTRY_FILE="$work/registry.ini" \
    "$work/neb/$(basename "$program")" >"$work/app.log" 2>&1 &
app_pid=$!

for _ in $(seq 100); do
    # Read the whole tree first: grep -q stopping early must not fail the pipeline.
    tree=$(DISPLAY="$xvfb_display" xwininfo -root -tree 2>/dev/null || true)
    if grep -q '"NEB - Updater": ("neb-updater"' <<<"$tree"; then
        echo "main window \"NEB - Updater\" is shown"
        exit 0
    fi
    if ! kill -0 "$app_pid" 2>/dev/null; then
        echo "the program ended before its window appeared:" >&2
        cat "$work/app.log" >&2
        exit 1
    fi
    sleep 0.1
done
echo "no window \"NEB - Updater\" after 10 seconds" >&2
cat "$work/app.log" >&2
exit 1
