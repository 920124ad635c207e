#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmarks. They print figures and ratios; they
# are not tests.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/deps.sh"
neb_install_deps build bench
neb_build "$top"

echo "== Loading the structure list (50 MB) =="
"$top/build/bench/bench_list_load" 50

echo "== Reading the working table through ODBC (SQLite, 10,000 entries) =="
"$top/build/bench/bench_db_read" 10000
