#!/usr/bin/env bash
# The transfers over a slow link, as a branch office has it: a relay of our own between the programs
# and the update service (nginx on loopback) limits the rate and adds the round-trip time. Each case
# runs beside curl on the same link. They print figures and ratios; they are not tests.
#   bash scripts/bench-link.sh [Mbit/s] [round trip ms]     (default 20 and 100)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/deps.sh"
neb_install_deps build bench
neb_build "$top"
mbit=${1:-20}
rtt=${2:-100}
bench=$top/build/bench

work=$(mktemp -d /tmp/neb-bench-link.XXXXXX)
relay=
cleanup() {
    [[ -n $relay ]] && kill "$relay" 2>/dev/null || true
    bash "$top/tools/service/neb-service.sh" stop "$work/service" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
free_port() {
    local port=$1
    while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
    echo "$port"
}

mkdir -p "$work/site" "$work/tmp"
port=$(free_port 18643)
base=$(bash "$top/tools/service/neb-service.sh" start "$work/site" "$work/service" "$port")
ca=$work/service/ca.crt
log=$work/service/access.log

# The link: <Mbit/s> <round trip ms> [break after bytes]. Sets $link, the service's address through it.
start_link() {
    [[ -n $relay ]] && kill "$relay" 2>/dev/null && wait "$relay" 2>/dev/null || true
    local rport
    rport=$(free_port 19643)
    "$bench/bench_throttled_relay" "$rport" "$port" "$1" "$2" ${3:+--break-after "$3"} &
    relay=$!
    while ! (exec 3<>"/dev/tcp/127.0.0.1/$rport") 2>/dev/null; do sleep 0.05; done
    link="https://127.0.0.1:$rport/nebupdate/"
}
# Seconds a command takes (its output goes away).
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(((${#} + 1) / 2))p"; }
# The body bytes nginx sent for the last request whose line holds the text, and its status.
sent() { grep -F "$1" "$log" | tail -1 | awk '{ print $7 }'; }
status() { grep -F "$1" "$log" | tail -1 | awk '{ print $6 }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

echo "== The daily structure check of a 20,000-entry list over a $mbit Mbit/s link with $rtt ms round trip =="
"$bench/bench_check_site" "$work/site" "$work/neb" 20000 logged
list=$work/site/dbupdatelist.xml
printf '   the list: %s, its zstd copy %s, its gzip copy %s\n' "$(mib "$(stat -c %s "$list")")" \
    "$(mib "$(stat -c %s "$list.zst")")" "$(mib "$(stat -c %s "$list.gz")")"
start_link "$mbit" "$rtt"
printf '[Updater]\nUpdateServiceUrl=%s\nUpdateServiceCaFile=%s\n' "$link" "$ca" >>"$work/neb/neb.ini"
cp -f "$top/build/src/nebupdate" "$work/neb/"
check() { TMPDIR=$work/tmp "$work/neb/nebupdate" check --folder "$work/neb" --umlauts auto; }
request='GET /nebupdate/dbupdatelist?db=neb '

# As the check was before: no copy kept, and the service has no compressed copy to give.
mv "$list.gz" "$work/list.gz"
mv "$list.zst" "$work/list.zst"
before=()
for i in 1 2 3; do
    rm -rf "$work/tmp/neb"
    before+=("$(seconds check)")
done
mv "$work/list.gz" "$list.gz"
mv "$work/list.zst" "$list.zst"
bytesBefore=$(sent "$request")
curls=()
for i in 1 2 3; do
    curls+=("$(seconds curl -s --fail --cacert "$ca" -o /dev/null "${link}dbupdatelist?db=neb")")
done
# The list changed since the last check: the copy is stale, the list comes compressed.
check >/dev/null 2>&1 || true
changed=()
for i in 1 2 3; do
    "$bench/bench_check_site" change "$work/site" >/dev/null
    changed+=("$(seconds check)")
done
bytesChanged=$(sent "$request")
# Unchanged since the last check: the copy is used.
unchanged=()
for i in 1 2 3; do
    unchanged+=("$(seconds check)")
done
statusUnchanged=$(status "$request")
tb=$(median "${before[@]}")
tc=$(median "${curls[@]}")
tch=$(median "${changed[@]}")
tu=$(median "${unchanged[@]}")
printf '   check as before (whole list, uncompressed): %6.2f s  (%s of list)\n' "$tb" "$(mib "$bytesBefore")"
printf '   curl of the uncompressed list:              %6.2f s\n' "$tc"
printf '   check, list changed (compressed):           %6.2f s  (%s of list)\n' "$tch" "$(mib "$bytesChanged")"
printf '   check, list unchanged (kept copy):          %6.2f s  (the list request answered %s)\n' "$tu" "$statusUnchanged"
awk -v u="$tu" -v b="$tb" -v ch="$tch" -v c="$tc" 'BEGIN {
    printf "   unchanged: %.3fx the check as before (goal: at most 0.1)\n", u / b;
    printf "   changed:   %.3fx the uncompressed curl (goal: at most 0.25)\n", ch / c }'

echo "== A client update of 2,000 files of 8 KiB over the same link, next to curl (one connection, and 20 side by side) =="
"$bench/bench_client_update" prepare "$work/site" 2000 8 5.1
"$bench/bench_client_update" run "$link" "$ca" "$work/client" 5.1
for ((i = 0; i < 2000; i++)); do
    printf 'url = "%sgetfile?id=5.1_f%03d"\noutput = "%s/curl/f%03d"\n' "$link" "$i" "$work" "$i"
done >"$work/curl.cfg"
mkdir -p "$work/curl"
printf 'curl, one connection:    %.2f s\n' "$(seconds curl -s --fail --cacert "$ca" -K "$work/curl.cfg")"
rm -rf "$work/curl" && mkdir -p "$work/curl"
printf 'curl, 20 connections:    %.2f s\n' \
    "$(seconds curl -s --fail --cacert "$ca" --parallel --parallel-max 20 -K "$work/curl.cfg")"
rm -rf "$work/client" "$work/curl" "$work/site/files/5.1_"*

# A large file at a rate that keeps the run short; the break is what counts.
bigmbit=${BIG_MBIT:-400}
size=$((500 * 1000 * 1000))
echo "== A 500 MB file whose transfer breaks once half-way, over a $bigmbit Mbit/s link with $rtt ms round trip, next to curl -C - =="
"$bench/bench_client_update" prepare "$work/site" 1 $((size / 1024)) big
key='GET /nebupdate/getfile?id=big_f000 '
start_link "$bigmbit" "$rtt" $((size / 2))
"$bench/bench_client_update" run "$link" "$ca" "$work/client" big >/dev/null 2>&1 || true
first=$(sent "$key")
start_link "$bigmbit" "$rtt"
"$bench/bench_client_update" run "$link" "$ca" "$work/client" big
retry=$(sent "$key")
printf 'updater: first attempt %s (broken), retry %s %s = %.1f%% of the file (goal: at most 55%%)\n' \
    "$(mib "$first")" "$(status "$key")" "$(mib "$retry")" "$(awk -v r="$retry" -v s="$((size / 1024 * 1024))" 'BEGIN { print 100 * r / s }')"
start_link "$bigmbit" "$rtt" $((size / 2))
curl -s --cacert "$ca" -o "$work/big.curl" "${link}getfile?id=big_f000" || true
first=$(sent "$key")
start_link "$bigmbit" "$rtt"
curl -s --fail --cacert "$ca" -C - -o "$work/big.curl" "${link}getfile?id=big_f000"
retry=$(sent "$key")
printf 'curl -C -: first attempt %s (broken), retry %s %s = %.1f%% of the file\n' \
    "$(mib "$first")" "$(status "$key")" "$(mib "$retry")" "$(awk -v r="$retry" -v s="$((size / 1024 * 1024))" 'BEGIN { print 100 * r / s }')"
cmp -s "$work/big.curl" "$work/client/file000.bin" && echo "   (the updater's file and curl's are the same bytes)"
