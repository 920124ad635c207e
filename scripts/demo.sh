#!/usr/bin/env bash
# Installs what is missing, builds, publishes the demo update site, starts nginx serving it on a
# loopback port, prepares a demo NEB program folder and starts the updater there. With a display the
# window opens for you; without one it runs under a virtual X server, and a screenshot of the window
# is saved. nginx stops with the demo.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/deps.sh"
neb_install_deps build demo
neb_build "$top"

demo=$top/build/demo
rm -rf "$demo"
mkdir -p "$demo/neb" "$demo/tmp"
cp "$top/build/src/neb-updater" "$demo/neb/"
"$top/build/tools/neb-sample-db" --m47 --no-ini "$demo/neb" >/dev/null
export TMPDIR=$demo/tmp
export NEB_REGISTRY_FILE=$demo/registry.ini

# Client files of an older release: three outdated ones (Reports\Kunden.rpt is missing altogether),
# Kern.dll held under a lock by the demo, and a ".bak" that an earlier update left, which sends
# NEB.exe through the swap batch.
for f in NEB.exe Kern.dll Handbuch.pdf; do
    printf 'version 5.0 of %s\n' "$f" >"$demo/neb/$f"
    touch -d '2020-01-01 08:00' "$demo/neb/$f"
done
printf 'version 4.9 of NEB.exe\n' >"$demo/neb/NEB.exe.bak"
flock -x "$demo/neb/Kern.dll" sleep 100000 &
lock_pid=$!
cleanup() {
    kill "${app_pid:-}" "${xvfb_pid:-}" $(pgrep -P "$lock_pid") "$lock_pid" 2>/dev/null || true
    bash "$top/tools/service/neb-service.sh" stop "$demo/service"
}
trap cleanup EXIT

# The update service: the demo site, published and served by nginx on a free loopback port.
"$top/build/tools/neb-publish" "$top/demo/source" "$demo/site" >/dev/null
port=18443
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
base=$(bash "$top/tools/service/neb-service.sh" start "$demo/site" "$demo/service" "$port")
{
    cat "$top/demo/neb.ini"
    printf 'UpdateServiceUrl=%s\nUpdateServiceCaFile=%s\n' "$base" "$demo/service/ca.crt"
} >"$demo/neb/neb.ini"
echo "Demo NEB program folder: $demo/neb"
echo "Update service: $base"

if [[ -n ${DISPLAY:-} ]]; then
    "$demo/neb/neb-updater"
    exit
fi

source "$top/scripts/xvfb.sh"
neb_start_xvfb "$demo" || { echo "Xvfb did not start; see $demo/xvfb.log" >&2; exit 1; }
export DISPLAY=$xvfb_display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
"$demo/neb/neb-updater" >"$demo/neb-updater.log" 2>&1 &
app_pid=$!
for _ in $(seq 100); do
    xwininfo -root -tree | grep -q '"NEB - Updater": ("neb-updater"' && break
    sleep 0.1
done
sleep 2
xwininfo -root -tree | grep '"NEB - Updater"' || { echo "The window did not appear." >&2; exit 1; }
import -window root "$demo/screenshot.png"
echo "No display: the window ran under Xvfb. Screenshot: $demo/screenshot.png"
