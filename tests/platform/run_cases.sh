#!/usr/bin/env bash
# Runs the platform cases against one half of the platform layer.
#   run_cases.sh posix <platform_cases> <work folder>
#   run_cases.sh wine <platform_cases.exe> <ini_answers> <work folder>
# The Windows run uses a throwaway Wine prefix in the work folder, sets the registry value with
# Wine's own "reg add", and compares Windows' INI answers with ours.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
instance='Mandant Süd'

case ${1:-} in
posix)
    exe=$2 work=$3
    rm -rf "$work" && mkdir -p "$work/files" "$work/tmp"
    export NEB_REGISTRY_FILE=$work/registry.ini TMPDIR=$work/tmp
    printf '[NEB]\nLetzteInstanz=%s\n' "$instance" >"$NEB_REGISTRY_FILE"
    "$exe" cases "$work/files" "$instance"
    ;;
wine)
    exe=$2 answers=$3 work=$4
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
    [[ -x $wine ]] || { echo "wine64 is not installed" >&2; exit 1; }
    mkdir -p "$work" && rm -rf "$work/files" && mkdir -p "$work/files"
    export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
    unset DISPLAY WAYLAND_DISPLAY
    trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
    winpath() { local p=$1; echo "Z:${p//\//\\}"; }

    "$wine" reg add 'HKCU\NEB' /v LetzteInstanz /d "$instance" /f >/dev/null
    "$wine" reg delete 'HKCU\NEB-Test-Missing' /f >/dev/null 2>&1 || true
    "$wine" "$exe" cases "$(winpath "$work/files")" "$instance"

    "$wine" "$exe" ini "$(winpath "$here/ini/lookups.tsv")" "$(winpath "$work/ini-windows.txt")"
    "$answers" "$here/ini/lookups.tsv" "$work/ini-ours.txt"
    diff -u "$work/ini-windows.txt" "$work/ini-ours.txt"
    echo "ok   our INI answers agree with Windows' ($(wc -l <"$work/ini-ours.txt") lookups)"
    ;;
*)
    echo "usage: $0 posix|wine ..." >&2
    exit 2
    ;;
esac
