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

echo "== Check SQL and an apply run (SQLite through ODBC) =="
"$top/build/bench/bench_structure_check"

echo "== Downloading a 512 MiB file from the update service (nginx on loopback, HTTPS) =="
work=$(mktemp -d)
trap 'bash "$top/tools/service/neb-service.sh" stop "$work/service"; rm -rf "$work"' EXIT
mkdir -p "$work/site/files"
head -c $((512 * 1024 * 1024)) /dev/urandom >"$work/site/files/large.bin"
port=18443
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
base=$(bash "$top/tools/service/neb-service.sh" start "$work/site" "$work/service" "$port")
"$top/build/bench/bench_download" "$base" "$work/service/ca.crt" large.bin 3
