#!/usr/bin/env bash
# no_gui.sh PROGRAM...
# The command line and the core's tests run without a display: none of them may need a GUI module.
set -uo pipefail
bad=0
for program in "$@"; do
    modules=$(readelf -d "$program" | grep -oE 'libQt6(Gui|Widgets|Svg|OpenGL)[A-Za-z]*\.so[.0-9]*' | sort -u)
    if [ -n "$modules" ]; then
        echo "FAIL: $(basename "$program") needs $(echo $modules)"
        bad=1
    else
        echo "ok: $(basename "$program") needs no GUI module"
    fi
done
exit $bad
