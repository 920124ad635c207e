# Installs the Debian packages a step needs, when they are missing. Sourced by the other scripts.
# Usage: neb_install_deps build test demo

neb_packages_build=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n bootstrap-icons libgl-dev libsimpleini-dev unixodbc-dev libxlsxwriter-dev libsodium-dev libssl-dev zlib1g-dev libzstd-dev)
neb_packages_test=(locales sqlite3 xvfb x11-utils xauth fonts-dejavu-core tdsodbc libsqliteodbc nginx-light openssl tinyproxy-bin g++-mingw-w64-x86-64-posix wine64 fonts-wine unzip)
neb_packages_demo=(fonts-dejavu-core tdsodbc libsqliteodbc nginx-light openssl procps)
neb_packages_bench=(libxml2-utils tdsodbc libsqliteodbc nginx-light openssl curl time python3)
neb_packages_tsql=(libicu72 libxml2 libssl3 libreadline8 libossp-uuid16 zlib1g zstd tdsodbc unixodbc freetds-bin)
neb_packages_fuzz=(clang libclang-rt-14-dev)

# The Windows build: what the Qt pack for mingw-w64 names (filled in by neb_mingw_pack).
neb_packages_windows=()

# The folder of the Windows Qt pack (mingw-qt6.sh and its tarball): NEB_MINGW_QT6_DIR, or the shared
# toolchains beside the repository. Sets neb_pack to it and neb_packages_windows to the host packages
# the pack needs.
neb_mingw_pack() {
    local top
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    neb_pack=${NEB_MINGW_QT6_DIR:-$(cd "$top/.." && pwd)/shared/toolchains/mingw-qt6}
    if [[ ! -x $neb_pack/mingw-qt6.sh ]]; then
        echo "The Windows Qt pack was not found in $neb_pack (set NEB_MINGW_QT6_DIR to its folder)." >&2
        return 1
    fi
    mapfile -t neb_packages_windows < <("$neb_pack/mingw-qt6.sh" packages)
    # The programs' icon is rendered from its SVG on the build machine; the Windows Installer package
    # is made with wixl, and a signed build signs with osslsigncode.
    neb_packages_windows+=(imagemagick wixl osslsigncode)
}

neb_install_deps() {
    local wanted=() missing=() kind pkg
    for kind in "$@"; do
        local -n list="neb_packages_${kind}"
        wanted+=("${list[@]}")
    done
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The German locale the tests of a German user's number forms run under.
neb_german_locale() {
    locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return 0
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

neb_build() {
    local top=$1
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$top/build" -j"$(nproc)"
}
