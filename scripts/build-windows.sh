#!/usr/bin/env bash
# Builds the Windows programs (x86-64, mingw-w64 with the Qt pack of NEB_MINGW_QT6_DIR) and lays out
# the folder a NEB installation receives, then zips it:
#
#   bash scripts/build-windows.sh [--out DIR] [--no-zip] [--test-programs] [--sign CERT.pfx [--timestamp URL]]
#
# DIR (default: build-win) receives the cross build, dist/neb-updater-<version>-win64/ (the two
# programs, the publisher's tools, exactly the DLLs and Qt plugins they load, qt.conf, ger.lng, the
# licence texts in licenses/), neb-updater-<version>-win64.zip and the Windows Installer package
# neb-updater-<version>-win64.msi (scripts/make-msi.sh). With --sign every program and the package
# are signed with Authenticode (scripts/sign-windows.sh; the certificate's password comes from the
# environment variable NEB_SIGN_PASSWORD, a time stamp from the server given). The pack is the folder holding mingw-qt6.sh (default:
# ../shared/toolchains/mingw-qt6 beside the repository); it is unpacked once and kept. Runs again
# in seconds when nothing changed. --test-programs also builds the programs the tests under Wine run
# (DIR/tests/windows/*.exe; they stay out of the folder and the zip).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$top/build-win
zip=1
test_programs=OFF
sign=''
export NEB_SIGN_TIMESTAMP=${NEB_SIGN_TIMESTAMP:-}
targets=(neb-updater nebupdate neb-publish neb-sample-db)
while [[ $# -gt 0 ]]; do
    case $1 in
    --out)
        out=${2:?--out needs a folder}
        shift 2
        ;;
    --no-zip)
        zip=0
        shift
        ;;
    --sign)
        sign=$(cd "$(dirname "${2:?--sign needs a certificate file}")" && pwd)/$(basename "$2")
        shift 2
        ;;
    --timestamp)
        NEB_SIGN_TIMESTAMP=${2:?--timestamp needs the time-stamp server}
        shift 2
        ;;
    --test-programs)
        test_programs=ON
        targets+=(window_settings swap_batch)
        shift
        ;;
    *)
        echo "Usage: bash scripts/build-windows.sh [--out DIR] [--no-zip] [--test-programs] [--sign CERT.pfx [--timestamp URL]]" >&2
        exit 2
        ;;
    esac
done
source "$top/scripts/deps.sh"
neb_mingw_pack
neb_install_deps build windows
prefix=$("$neb_pack/mingw-qt6.sh" unpack)
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The bootstrap icons are compiled into the window (the host's SVG files).
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DNEB_WINDOWS_TEST_PROGRAMS=$test_programs >"$out/configure.log" ||
    { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out" --target "${targets[@]}"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
name=neb-updater-$version-win64
dist=$out/dist/$name
rm -rf "$dist"
mkdir -p "$dist"
cp "$out/src/neb-updater.exe" "$out/src/nebupdate.exe" "$out/tools/neb-publish.exe" \
    "$out/tools/neb-sample-db.exe" "$top/demo/ger.lng" "$dist/"

# The Qt plugins the programs load: the window system, the native style, TLS through Windows'
# own Schannel, SVG icons and images, and .ico files.
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll
    tls/qcertonlybackend.dll iconengines/qsvgicon.dll imageformats/qsvg.dll imageformats/qico.dll)
for p in "${plugins[@]}"; do
    mkdir -p "$dist/$(dirname "$p")"
    cp "$prefix/plugins/$p" "$dist/$p"
done
printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$dist/qt.conf"
# Qt's own texts in German (the text fields' menus, the standard buttons), from Debian's Qt
# translations: the same file serves every platform.
mkdir -p "$dist/translations"
cp /usr/share/qt6/translations/qtbase_de.qm "$dist/translations/"

# Every DLL of the pack that a program or plugin needs, followed through the DLLs' own imports;
# what Windows itself provides (kernel32, odbc32, crypt32, ...) is not in the pack and stays out.
declare -A have=()
queue=("$dist"/*.exe)
for p in "${plugins[@]}"; do queue+=("$dist/$p"); done
while [[ ${#queue[@]} -gt 0 ]]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        [[ -n $dll && -z ${have[${dll,,}]:-} ]] || continue
        have[${dll,,}]=1
        if [[ -f $prefix/bin/$dll ]]; then
            cp "$prefix/bin/$dll" "$dist/$dll"
            queue+=("$dist/$dll")
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\tDLL Name: //p')
done

# Signed programs, before they are packed.
if [[ -n $sign ]]; then
    bash "$top/scripts/sign-windows.sh" "$sign" "$dist"/*.exe
fi

# The licence texts of every library that ships, in licenses/: the pack's libraries were built from
# Debian's source packages of the same versions, whose copyright files state their terms; the
# common licence texts they refer to go beside them.
licenses=$dist/licenses
mkdir -p "$licenses"
ship_license() { # <name> <Debian package> <DLL that must ship for it>
    [[ -f $dist/$3 ]] || return 0
    cp "/usr/share/doc/$2/copyright" "$licenses/$1.txt"
}
ship_license Qt libqt6core6 Qt6Core.dll
ship_license Qt-SVG libqt6svg6 Qt6Svg.dll
ship_license zlib zlib1g zlib1.dll
ship_license libsodium libsodium23 libsodium-23.dll
ship_license libxlsxwriter libxlsxwriter-dev libxlsxwriter.dll
ship_license OpenSSL libssl3 libcrypto-3-x64.dll
ship_license zstd libzstd1 libzstd.dll
ship_license gcc-runtime gcc-mingw-w64-x86-64-posix-runtime libstdc++-6.dll
ship_license mingw-w64-runtime mingw-w64-common libwinpthread-1.dll
for text in GPL-2 GPL-3 LGPL-2.1 LGPL-3 Apache-2.0; do
    cp "/usr/share/common-licenses/$text" "$licenses/$text.txt"
done

if [[ $zip -eq 1 ]]; then
    rm -f "$out/$name.zip" "$out/$name.msi"
    (cd "$out/dist" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")
    bash "$top/scripts/make-msi.sh" "$dist" "$out/$name.msi" "$version"
    if [[ -n $sign ]]; then
        bash "$top/scripts/sign-windows.sh" "$sign" "$out/$name.msi"
    fi
    echo "$out/$name.zip"
    echo "$out/$name.msi"
else
    echo "$dist"
fi
