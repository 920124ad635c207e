#!/usr/bin/env bash
# Binary deltas and a mirror folder, through the real programs on a signed site served by nginx on
# loopback; figures only (medians of three runs):
#   1. a program file of MB MiB with 1% of its bytes changed and 100 KiB inserted: the bytes nginx sent
#      for its update by delta against the file's size, and the update's time beside the whole-file
#      update of the same file
#   2. PCS NEB folders updating from a mirror folder after one "nebupdate mirror" run: the client files
#      nginx sent in all (each changed file once: for the mirror)
# Usage: bench/deltas_and_mirror.sh [MB PCS]   (default 50 20)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mb=${1:-50}
pcs=${2:-20}
source "$top/bench/runs-common.sh" deltas
# The body bytes nginx sent for the requests whose line matches the pattern, from the line given on.
sent() { tail -n +"$2" "$work/service/access.log" | grep -F "$1" | awk -F'"' '{ split($3, f, " "); s += f[2] } END { print s + 0 }'; }
log_lines() { wc -l <"$work/service/access.log"; }

echo "Preparing a program file of $mb MiB and its next version in $work ..."
old=$work/source-1 new=$work/source-2
mkdir -p "$old/client/5.1" "$new/client/5.1"
# Program files compress to about half; random bytes are the hard case for a delta and for gzip alike.
head -c $((mb * 1024 * 1024)) /dev/urandom >"$old/client/5.1/NEB.exe"
python3 - "$old/client/5.1/NEB.exe" "$new/client/5.1/NEB.exe" <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], 'rb').read())
rng = random.Random(5)
for _ in range(len(data) // 100):  # 1% of the bytes, scattered
    data[rng.randrange(len(data))] ^= 0x5A
half = len(data) // 2
data[half:half] = bytes(rng.getrandbits(8) for _ in range(100 * 1024))  # 100 KiB inserted
open(sys.argv[2], 'wb').write(data)
PY
touch -d "2024-06-01 10:00" "$old/client/5.1/NEB.exe"
touch -d "2024-07-01 10:00" "$new/client/5.1/NEB.exe"
"$publish" keygen "$work/publisher.key" "$work/publisher.pub" >/dev/null
"$publish" --sign-key "$work/publisher.key" "$old" "$work/site" >/dev/null
start=$(now)
published=$("$publish" --sign-key "$work/publisher.key" --previous "$old" "$new" "$work/site")
echo "publish with --previous: $(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.1f", e - s }') s: $published"
port=18743
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
base=$(bash "$top/tools/service/neb-service.sh" start "$work/site" "$work/service" "$port")

# A NEB folder on a fresh sample database; more lines for its INI file's section "Updater" as $1.
fresh_folder() { # <folder> [more lines]
    rm -rf "$1"
    "$build/tools/neb-sample-db" "$1" >/dev/null
    printf '[Updater]\nUpdateServiceUrl=%s\nUpdateServiceCaFile=%s\nUpdateServiceTimeout=60\nUpdateServicePublicKey=%s\n%s' \
        "$base" "$work/service/ca.crt" "$(cat "$work/publisher.pub")" "${2:-}" >>"$1/neb.ini"
}
update() { "$nebupdate" --folder "$1" update-client --sql-pending continue >"$work/last-run.txt" 2>&1 || true; }

# --- 1. a delta against the whole file ------------------------------------------------------------------
size=$(stat -c %s "$new/client/5.1/NEB.exe")
delta_times=() whole_times=() delta_bytes=()
for round in 1 2 3; do
    fresh_folder "$work/neb"
    cp -p "$old/client/5.1/NEB.exe" "$work/neb/NEB.exe"
    sync
    from=$(($(log_lines) + 1))
    delta_times+=("$(timed update "$work/neb")")
    cmp -s "$work/neb/NEB.exe" "$new/client/5.1/NEB.exe" || { echo "the delta's result differs" >&2; exit 1; }
    delta_bytes+=("$(sent "/nebupdate/get" "$from")")
    # The whole file: the file in place is not the one the delta is made against.
    fresh_folder "$work/neb"
    cp -p "$old/client/5.1/NEB.exe" "$work/neb/NEB.exe"
    printf 'x' | dd of="$work/neb/NEB.exe" bs=1 seek=0 conv=notrunc status=none
    touch -d "2024-06-01 10:00" "$work/neb/NEB.exe"
    sync
    whole_times+=("$(timed update "$work/neb")")
    cmp -s "$work/neb/NEB.exe" "$new/client/5.1/NEB.exe" || { echo "the whole file differs" >&2; exit 1; }
done
d=$(median "${delta_times[@]}") w=$(median "${whole_times[@]}") b=$(median "${delta_bytes[@]}")
echo "delta update of a $mb MiB file (1% changed, 100 KiB inserted): $b bytes sent, $(awk -v b="$b" -v s="$size" 'BEGIN { printf "%.2f", 100 * b / s }')% of the file's $size (goal <= 5%)"
echo "delta update $d s, whole-file update $w s: $(ratio "$d" "$w")x (goal <= 1.0x)"

# --- 2. PCs updating from a mirror ----------------------------------------------------------------------
fresh_folder "$work/mirror-pc"
from=$(($(log_lines) + 1))
mirror() { "$nebupdate" --folder "$work/mirror-pc" mirror --to "$work/mirror" >"$work/mirror-run.txt" 2>&1; }
mirror_time=$(timed mirror)
mirror_files=$(tail -n +"$from" "$work/service/access.log" | grep -c "/getfile?" || true)
from=$(($(log_lines) + 1))
start=$(now)
for ((pc = 1; pc <= pcs; pc++)); do
    fresh_folder "$work/pc$pc" "UpdateSources=$work/mirror;$base"$'\n'
    update "$work/pc$pc"
    cmp -s "$work/pc$pc/NEB.exe" "$new/client/5.1/NEB.exe" || { echo "PC $pc: the file differs" >&2; exit 1; }
done
pcs_time=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.1f", e - s }')
pc_files=$(tail -n +"$from" "$work/service/access.log" | grep -c "/getfile?" || true)
echo "mirror run $mirror_time s: $mirror_files client files from the service; then $pcs PCs from the mirror in $pcs_time s: $pc_files client files from the service (goal: 0, each changed file sent once in all)"
