#!/usr/bin/env bash
# The real nebupdate beside its references, side by side in one run, medians of three runs each:
#   1. update-client of FILES stale files of KIB KiB each (HTTPS, loopback; the check hashes every
#      local file first)  vs  md5sum of the local files + curl -K of the new files over one connection
#   2. check of ENTRIES structure entries, all new (first run)  vs  the same list, all logged
#   3. check of those entries, all logged, no list copy kept  vs  xmllint --stream of the list
# Usage: bench/nebupdate_runs.sh [FILES KIB ENTRIES]   (default 2000 500 20000); figures only.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
files=${1:-2000}
kib=${2:-500}
entries=${3:-20000}
source "$top/bench/runs-common.sh" runs

# --- the site: client files and a structure list -----------------------------------------------------
echo "Preparing $files client files of $kib KiB and $entries structure entries in $work ..."
source=$work/source
mkdir -p "$source/client/5.1" "$source/structure"
for ((i = 0; i < files; i++)); do
    head -c $((kib * 1024)) /dev/urandom >"$source/client/5.1/f$i.bin"
done
touch -d "2024-06-01 10:00" "$source/client/5.1/"*
filler=$(head -c 2100 /dev/zero | tr '\0' 'x')
for ((i = 2; i < entries + 2; i++)); do
    mkdir "$source/structure/$i"
    printf '[entry]\ntype=D\nschema=dbo\ndescription=Abfrage %d\nreleased=2024-03-01 10:00\n' "$i" \
        >"$source/structure/$i/entry.ini"
    # About the size of a real entry's script (the real list of 20,000 entries has 46 MB).
    # A query that leaves nothing behind: 20,000 views would make every connection read their schema.
    printf 'select %d as Nr -- %s\nGO\n' "$i" "$filler" >"$source/structure/$i/main.sql"
done
# Signed, as a real site is: the updater checks the release and each file's SHA-256 as well.
"$build/tools/neb-publish" keygen "$work/publisher.key" "$work/publisher.pub" >/dev/null
"$build/tools/neb-publish" --sign-key "$work/publisher.key" "$source" "$work/site" >/dev/null
port=18643
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
base=$(bash "$top/tools/service/neb-service.sh" start "$work/site" "$work/service" "$port")

# A NEB folder on a fresh sample database, naming the service.
fresh_folder() {
    rm -rf "$work/neb"
    "$build/tools/neb-sample-db" "$work/neb" >/dev/null
    printf '[Updater]\nUpdateServiceUrl=%s\nUpdateServiceCaFile=%s\nUpdateServiceTimeout=60\nUpdateServicePublicKey=%s\n' \
        "$base" "$work/service/ca.crt" "$(cat "$work/publisher.pub")" >>"$work/neb/neb.ini"
}
# A PC on which no list copy is kept (and none of what a run remembers of the service).
forget_copies() { rm -rf "$TMPDIR/neb" "$NEB_REGISTRY_FILE"; }
run() { "$nebupdate" --folder "$work/neb" "$@" >"$work/last-run.txt" 2>&1 || true; }

# --- 1. update-client --------------------------------------------------------------------------------
fresh_folder
# Stale copies of every file: other bytes, an older date, so that the check hashes each of them.
mkdir -p "$work/stale"
for ((i = 0; i < files; i++)); do
    head -c $((kib * 1024)) /dev/urandom >"$work/stale/f$i.bin"
done
touch -d "2020-01-01 00:00" "$work/stale/"*
# curl fetches the service's files by their keys, as the updater asks for them.
for f in "$work/site/files/"*; do
    [[ $f == *.gz || $f == *.zst ]] && continue
    printf 'url = "%sgetfile?id=%s"\noutput = "%s/curl/%s"\n' "$base" "$(basename "$f")" "$work" "$(basename "$f")"
done >"$work/curl.cfg"
update_times=() reference_times=()
for round in 1 2 3; do
    rm -rf "$work/neb/client" "$work/curl"
    mkdir -p "$work/curl"
    cp -p "$work/stale/"* "$work/neb/"
    sync
    update_times+=("$(timed run update-client --sql-pending continue)")
    cp -p "$work/stale/"* "$work/neb/"
    sync
    start=$(now)
    find "$work/neb" -maxdepth 1 -name 'f*.bin' -print0 | xargs -0 md5sum >/dev/null
    curl -s --fail --cacert "$work/service/ca.crt" -K "$work/curl.cfg"
    reference_times+=("$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }')")
done
u=$(median "${update_times[@]}") r=$(median "${reference_times[@]}")
echo "update-client, $files stale files of $kib KiB: nebupdate $u s, md5sum + curl -K $r s: $(ratio "$u" "$r")x (goal <= 1.0x)"

# --- 2. and 3. check -----------------------------------------------------------------------------------
# A quiet machine for them: what the client update wrote (a gigabyte) reaches the disk first, instead
# of being written back while they run.
rm -rf "$work/stale" "$work/curl"
sync
first_times=() steady_times=() nocopy_times=() xmllint_times=()
for round in 1 2 3; do
    fresh_folder
    forget_copies
    first_times+=("$(timed run check --umlauts auto)")
done
run update-sql --umlauts auto
for round in 1 2 3; do
    run check --umlauts auto # the list copy is current
    steady_times+=("$(timed run check --umlauts auto)")
    forget_copies
    nocopy_times+=("$(timed run check --umlauts auto)")
    xmllint_times+=("$(timed xmllint --stream --noout "$work/site/dbupdatelist.xml")")
done
f=$(median "${first_times[@]}") s=$(median "${steady_times[@]}")
n=$(median "${nocopy_times[@]}") x=$(median "${xmllint_times[@]}")
echo "check, $entries entries all new (first run) $f s, all logged $s s: $(ratio "$f" "$s")x (goal <= 2x)"
echo "check, $entries entries logged, no list copy kept: nebupdate $n s, xmllint --stream $x s: $(ratio "$n" "$x")x (goal <= 1.0x)"
