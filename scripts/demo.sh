#!/usr/bin/env bash
# Installs what is missing, builds, publishes the demo update site, starts nginx serving it on a
# loopback port and prepares a demo NEB program folder (kept between runs; --fresh starts over).
# With a display the window opens there. Without one, the updater's command line checks the folder,
# applies the structure updates, updates the client files and says what it did. nginx stops with
# the demo. --windows does the same with the Windows programs under Wine (scripts/build-windows.sh
# builds them; their folder is build/demo/windows/neb, its Wine prefix beside it).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fresh=0
windows=0
for arg in "$@"; do
    case $arg in
    --fresh) fresh=1 ;;
    --windows) windows=1 ;;
    *)
        echo "Usage: bash scripts/demo.sh [--fresh] [--windows]" >&2
        exit 2
        ;;
    esac
done
source "$top/scripts/deps.sh"
neb_install_deps build demo
neb_build "$top"

demo=$top/build/demo
neb=$demo/neb
[[ $fresh -eq 1 ]] && rm -rf "$demo"
mkdir -p "$neb" "$demo/tmp"
# The programs and their language file come with every run, as an installation brings them.
cp -f "$top/build/src/neb-updater" "$top/build/src/nebupdate" "$top/demo/ger.lng" "$neb/"
export TMPDIR=$demo/tmp
export NEB_REGISTRY_FILE=$demo/registry.ini

# A NEB database that has never been updated, the language file, and client files of an older
# release: three outdated ones, and Reports\Kunden.rpt missing altogether. True when it was made.
prepare_folder() {
    local folder=$1 f
    [[ -f $folder/neb.db ]] && return 1
    "$top/build/tools/neb-sample-db" --m47 --no-ini "$folder" >/dev/null
    cp "$top/demo/neb.ini" "$folder/"
    for f in NEB.exe Kern.dll Handbuch.pdf; do
        printf 'version 5.0 of %s\n' "$f" >"$folder/$f"
        touch -d '2020-01-01 08:00' "$folder/$f"
    done
}

if prepare_folder "$neb"; then
    echo "Prepared the demo NEB program folder: $neb"
else
    echo "Demo NEB program folder (kept from the last run; --fresh starts over): $neb"
fi

# Kern.dll is held under a lock while the demo runs, as a running client holds its libraries.
flock -x "$neb/Kern.dll" sleep 100000 &
lock_pid=$!
cleanup() {
    kill $(pgrep -P "$lock_pid") "$lock_pid" 2>/dev/null || true
    bash "$top/tools/service/neb-service.sh" stop "$demo/service"
}
trap cleanup EXIT

# The update service: the demo site, published and signed with the demo's own key (made on the first
# run, kept beside the site, never in the repository) and served by nginx on a free loopback port;
# the folder's neb.ini names the service and pins the public key.
if [[ ! -f $demo/keys/publisher.key ]]; then
    mkdir -p "$demo/keys"
    "$top/build/tools/neb-publish" keygen "$demo/keys/publisher.key" "$demo/keys/publisher.pub" >/dev/null
fi
"$top/build/tools/neb-publish" --sign-key "$demo/keys/publisher.key" "$top/demo/source" "$demo/site" >/dev/null
port=18443
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
base=$(bash "$top/tools/service/neb-service.sh" start "$demo/site" "$demo/service" "$port")
sed -i '/^UpdateServiceUrl=/d; /^UpdateServiceCaFile=/d; /^UpdateServicePublicKey=/d' "$neb/neb.ini"
printf 'UpdateServiceUrl=%s\nUpdateServiceCaFile=%s\nUpdateServicePublicKey=%s\n' "$base" "$demo/service/ca.crt" \
    "$(cat "$demo/keys/publisher.pub")" >>"$neb/neb.ini"
echo "Update service: $base"

if [[ $windows -eq 1 ]]; then
    dist=$(bash "$top/scripts/build-windows.sh" --no-zip | tail -n1)
    win=$demo/windows
    wneb=$win/neb
    mkdir -p "$wneb"
    prepare_folder "$wneb" || true
    cp -r "$dist/." "$wneb/"
    # Windows trusts the service's CA through its Root store, as an installation sets it up.
    sed -i '/^UpdateServiceUrl=/d; /^UpdateServicePublicKey=/d' "$wneb/neb.ini"
    printf 'UpdateServiceUrl=%s\nUpdateServicePublicKey=%s\n' "$base" "$(cat "$demo/keys/publisher.pub")" >>"$wneb/neb.ini"
    x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static -o "$win/wine_helper.exe" \
        "$top/tests/windows/wine_helper.cpp" -lcrypt32 -lshell32
    export WINEPREFIX=$win/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    "$wine" wineboot -i >/dev/null 2>&1
    "$wine" "$win/wine_helper.exe" add-ca "Z:${demo//\//\\}\\service\\ca.crt"
    if [[ -n ${DISPLAY:-} ]]; then
        "$wine" "$wneb/neb-updater.exe"
        exit
    fi
    echo "No display: running nebupdate.exe under Wine on $wneb."
    for args in "check --umlauts auto" "update-sql --umlauts auto" "update-client" "check --umlauts auto"; do
        echo
        echo "\$ nebupdate.exe $args"
        # shellcheck disable=SC2086
        "$wine" "$wneb/nebupdate.exe" $args || true
    done
    exit
fi

if [[ -n ${DISPLAY:-} ]]; then
    "$neb/neb-updater"
    exit
fi

# No display: the command line does the window's work. The demo's umlaut test writes exactly the
# umlauts "--umlauts auto" accepts.
echo "No display: running the updater's command line on the demo folder."
nebupdate() {
    echo
    echo "\$ nebupdate $*"
    local rc=0
    "$neb/nebupdate" --folder "$neb" "$@" || rc=$?
    return $rc
}
rc_check=0 rc_sql=0 rc_client=0 rc_final=0
nebupdate check --umlauts auto || rc_check=$?
nebupdate update-sql --umlauts auto || rc_sql=$?
nebupdate update-client || rc_client=$?
nebupdate check --umlauts auto || rc_final=$?
echo
if [[ $rc_final -ne 0 ]]; then
    echo "The demo folder is not up to date (exit codes: check $rc_check, update-sql $rc_sql," \
        "update-client $rc_client, check $rc_final)." >&2
    exit 1
fi
if [[ $rc_check -eq 0 ]]; then
    echo "Nothing to do: the demo database and client files were already up to date."
else
    echo "Done: the demo database and client files are up to date. Run the demo again and it finds nothing to do."
fi
