#!/usr/bin/env bash
# Runs a swap batch under Wine's command interpreter and checks that it swapped every file in.
#   run_swap_batch.sh <swap_batch> <work folder>
set -euo pipefail
tool=$1 work=$2
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
[[ -x $wine ]] || { echo "wine64 is not installed" >&2; exit 1; }
names=(NEB.exe 'Reports\Kunden 2024.rpt' '100%.txt' 'Setup (alt).dll' 'a;b,c=d.txt' 'x^y!.txt')
rm -rf "$work/client" && mkdir -p "$work/client"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$tool" prepare "$work/client" "${names[@]}"
# One key for the start and one after every file.
(cd "$work/client" && yes '' | head -n 20 | "$wine" cmd /c _update.bat) >"$work/batch.log" 2>&1 || true
"$tool" verify "$work/client" "${names[@]}" || { cat "$work/batch.log"; exit 1; }
