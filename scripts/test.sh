#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests: all of them, or the parts named.
#   bash scripts/test.sh                      every test
#   bash scripts/test.sh core [gui ...]       the tests with these labels (core, gui, e2e, tsql, wine,
#                                             layering, platform)
#   bash scripts/test.sh tst_lists [...]      these test programs (CTest names)
#   bash scripts/test.sh core -- -j2 -V       anything after -- goes to ctest as it is
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
labels=(core gui e2e tsql wine layering platform)
picked_labels=()
picked_names=()
while [[ $# -gt 0 ]]; do
    if [[ $1 == -- ]]; then
        shift
        break
    elif [[ " ${labels[*]} " == *" $1 "* ]]; then
        picked_labels+=("$1")
    elif [[ $1 =~ ^[A-Za-z0-9_]+$ ]]; then
        picked_names+=("$1")
    else
        echo "Usage: bash scripts/test.sh [label | test name ...] [-- ctest options]" >&2
        echo "Labels: ${labels[*]}" >&2
        exit 2
    fi
    shift
done
if [[ ${#picked_labels[@]} -gt 0 && ${#picked_names[@]} -gt 0 ]]; then
    echo "Name labels or test names, not both (labels: ${labels[*]})" >&2
    exit 2
fi
select=()
if [[ ${#picked_labels[@]} -gt 0 ]]; then
    select=(-L "^($(IFS='|'; echo "${picked_labels[*]}"))\$")
elif [[ ${#picked_names[@]} -gt 0 ]]; then
    select=(-R "^($(IFS='|'; echo "${picked_names[*]}"))\$")
fi

source "$top/scripts/deps.sh"
neb_install_deps build test
neb_german_locale
# The T-SQL server of the SQL Server tests (NEB_TSQL_SERVER_DIR) needs these at run time.
if [ -n "${NEB_TSQL_SERVER_DIR:-}" ]; then
    neb_install_deps tsql
fi
# The Windows programs (built and tested under Wine) need the Windows Qt pack's host packages.
if [ -n "${NEB_MINGW_QT6_DIR:-}" ]; then
    neb_mingw_pack
    neb_install_deps windows
fi
neb_build "$top"
cd "$top/build"
ctest --output-on-failure --timeout 300 "${select[@]}" "$@"
