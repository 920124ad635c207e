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

# The same against the T-SQL server beside the repository (or NEB_TSQL_SERVER_DIR), when it is there.
tsql=${NEB_TSQL_SERVER_DIR:-$(cd "$top/.." && pwd)/shared/peers/tsql-server}
if [ -f "$tsql/tsql-server.sh" ]; then
    neb_install_deps tsql
    echo "== Check SQL and an apply run on a server that speaks the SQL Server protocol (FreeTDS) =="
    tsqldata=$(mktemp -d /tmp/neb-bench-tsql.XXXXXX)
    chmod 755 "$tsqldata"
    tsqlport=14433
    while (exec 3<>"/dev/tcp/127.0.0.1/$tsqlport") 2>/dev/null; do tsqlport=$((tsqlport + 1)); done
    bash "$tsql/tsql-server.sh" start "$tsqldata/data" "$tsqlport" >/dev/null
    "$top/build/bench/bench_structure_check" --sqlserver "127.0.0.1:$tsqlport" babelfish_user 12345678 || true
    bash "$tsql/tsql-server.sh" stop "$tsqldata/data" >/dev/null
    rm -rf "$tsqldata"
fi

echo "== Signed lists: signing and verifying a 50 MB list; SHA-256 next to MD5 while a file downloads =="
"$top/build/bench/bench_signing" 50

echo "== Exporting a list of 50,000 rows x 5 columns to a spreadsheet workbook =="
"$top/build/bench/bench_export_xlsx" 50000

echo "== Downloading a 512 MiB file from the update service (nginx on loopback, HTTPS) =="
work=$(mktemp -d)
trap 'bash "$top/tools/service/neb-service.sh" stop "$work/service"; rm -rf "$work"' EXIT
mkdir -p "$work/site/files"
head -c $((512 * 1024 * 1024)) /dev/urandom >"$work/site/files/large.bin"
port=18443
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
base=$(bash "$top/tools/service/neb-service.sh" start "$work/site" "$work/service" "$port")
"$top/build/bench/bench_download" "$base" "$work/service/ca.crt" large.bin 3

# A client update of <files> files of <KiB> each next to curl fetching them, then the client check of
# those files when all are older than the list (every file hashed) next to md5sum.
client_update_and_check() {
    local files=$1 kib=$2 i start end
    echo "== A client update of $files files of $kib KiB from the same service, next to curl fetching them =="
    "$top/build/bench/bench_client_update" prepare "$work/site" "$files" "$kib" 5.1
    "$top/build/bench/bench_client_update" run "$base" "$work/service/ca.crt" "$work/client" 5.1
    # curl writes the files to disk too, as the updater does.
    mkdir -p "$work/curl"
    for ((i = 0; i < files; i++)); do
        printf 'url = "%sgetfile?id=5.1_f%03d"\noutput = "%s/curl/f%03d"\n' "$base" "$i" "$work" "$i"
    done >"$work/curl.cfg"
    start=$(date +%s.%N)
    curl -s --fail --cacert "$work/service/ca.crt" -K "$work/curl.cfg"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v n="$files" -v mib="$((files * kib / 1024))" \
        'BEGIN { printf "curl:    %d files, %d MiB in %.2f s: %.0f MiB/s\n", n, mib, e - s, mib / (e - s) }'
    echo "== The client check of those $files files when all are older than the list (every file hashed), next to md5sum =="
    find "$work/client" -type f -exec touch -d "2020-01-01 00:00" {} +
    "$top/build/bench/bench_client_update" check "$base" "$work/service/ca.crt" "$work/client" 5.1
    start=$(date +%s.%N)
    find "$work/client" -type f -print0 | xargs -0 md5sum >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "md5sum:  the same files in %.2f s\n", e - s }'
    rm -rf "$work/client" "$work/curl" "$work/site/files/5.1_"*
}
client_update_and_check 200 5120
client_update_and_check 2000 500

echo "== Peak memory of the updater while it downloads one 1 GiB file =="
"$top/build/bench/bench_client_update" prepare "$work/site" 1 1048576 big
"$top/build/bench/bench_client_update" run "$base" "$work/service/ca.crt" "$work/client" big

echo "== The daily structure check: nebupdate check next to fetching the same list with curl and parsing it with xmllint --stream =="
# Median of three runs of a command: "<wall s> <CPU s> <peak KiB>".
median_run() {
    local i
    for i in 1 2 3; do
        /usr/bin/time -q -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
        awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time.txt"
    done | sort -n | sed -n 2p
}
reference() { # the list fetched and parsed, as a reader that keeps nothing does it
    median_run sh -c "curl -s --fail --cacert '$work/service/ca.crt' '${base}dbupdatelist?db=neb' | xmllint --stream --noout -"
}
check_folder() { # <neb folder>: nebupdate check on it, against the service
    printf '[Updater]\nUpdateServiceUrl=%s\nUpdateServiceCaFile=%s\n' "$base" "$work/service/ca.crt" >>"$1/neb.ini"
    cp -f "$top/build/src/nebupdate" "$1/"
    TMPDIR=$work/tmp median_run "$1/nebupdate" check --folder "$1" --umlauts auto
}
compare() { # <label> <ours> <reference>
    awk -v label="$1" -v ours="$2" -v ref="$3" -v list="$(stat -c %s "$work/site/dbupdatelist.xml")" 'BEGIN {
        split(ours, o, " "); split(ref, r, " ");
        printf "%-44s %6.2f s wall %6.2f s CPU %5.0f MiB peak\n", label, o[1], o[2], o[3] / 1024;
        printf "%-44s %6.2f s wall %6.2f s CPU %5.0f MiB peak\n", "  reference", r[1], r[2], r[3] / 1024;
        printf "  ratio: %.2fx wall, %.2fx CPU; peak memory %.2fx the list (%.0f MiB)\n", o[1] / r[1], o[2] / r[2], o[3] * 1024 / list, list / 1048576 }'
}
mkdir -p "$work/tmp"
"$top/build/bench/bench_check_site" "$work/site" "$work/steady" 20000 logged
ref=$(reference)
steady=$(check_folder "$work/steady")
compare "check, 20,000 entries all logged (SQLite)" "$steady" "$ref"
"$top/build/bench/bench_check_site" "$work/site" "$work/fresh" 20000 new
fresh=$(check_folder "$work/fresh")
compare "check, 20,000 new entries (SQLite)" "$fresh" "$ref"
awk -v a="$fresh" -v b="$steady" 'BEGIN { split(a, x, " "); split(b, y, " "); printf "  new entries vs the steady state: %.2fx wall\n", x[1] / y[1] }'
if [ -f "$tsql/tsql-server.sh" ]; then
    tsqldata=$(mktemp -d /tmp/neb-bench-tsql.XXXXXX)
    chmod 755 "$tsqldata"
    tsqlport=14433
    while (exec 3<>"/dev/tcp/127.0.0.1/$tsqlport") 2>/dev/null; do tsqlport=$((tsqlport + 1)); done
    bash "$tsql/tsql-server.sh" start "$tsqldata/data" "$tsqlport" >/dev/null
    "$top/build/bench/bench_check_site" "$work/site" "$work/tsql" 10000 logged --sqlserver "127.0.0.1:$tsqlport" babelfish_user 12345678
    ref=$(reference)
    compare "check, 10,000 entries all logged (T-SQL server)" "$(check_folder "$work/tsql")" "$ref"
    bash "$tsql/tsql-server.sh" stop "$tsqldata/data" >/dev/null
    rm -rf "$tsqldata"
fi

echo "== nebupdate beside its references: update-client, the first and the steady check, the check without a list copy =="
bash "$top/bench/nebupdate_runs.sh"

echo "== binary deltas of a changed program file, and PCs updating from a mirror folder =="
bash "$top/bench/deltas_and_mirror.sh"
