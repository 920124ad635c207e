#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/deps.sh"
neb_install_deps build test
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
ctest --output-on-failure --timeout 300
