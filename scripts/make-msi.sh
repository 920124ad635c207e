#!/usr/bin/env bash
# Builds the Windows Installer package of the updater from a folder of the Windows programs (what
# scripts/build-windows.sh puts together), with wixl (Debian's msitools).
#   bash scripts/make-msi.sh <programs folder> <package.msi> [version]
# The package is per-machine and installs the updater and what it loads into INSTALLDIR, the NEB
# client's program folder, which has no default: the updater must sit beside the client. It
# remembers the folder for the next version, which replaces any earlier one (a major upgrade), and
# its removal takes only its own files: the NEB folder's neb.ini, sysmaster.ini, language files and
# the client's files stay. The maker's tools (neb-publish, neb-sample-db) and the demo's language
# file are not part of it.
set -euo pipefail
dist=$(cd "${1:?the programs folder}" && pwd)
msi=${2:?the package file}
version=${3:-}
if [[ -z $version ]]; then
    version=$(sed -n 's/.*project(NebUpdater VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file of the folder but those that are not ours to install, one component each.
xml_text() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<<"$1"; }
id_of() { printf 'f%s' "$(printf '%s' "$1" | md5sum | cut -c1-24)"; }
components=()
directory() { # <relative folder> <indent>
    local folder=$1 indent=$2 entry name rel
    for entry in "$dist/$folder"*; do
        name=$(basename "$entry")
        rel=$folder$name
        case $rel in
        neb-publish.exe | neb-sample-db.exe | ger.lng | common.ger.lng) continue ;;
        esac
        if [[ -d $entry ]]; then
            printf '%s<Directory Id="d%s" Name="%s">\n' "$indent" "$(id_of "$rel" | cut -c2-)" "$(xml_text "$name")"
            directory "$rel/" "$indent  "
            printf '%s</Directory>\n' "$indent"
        else
            local id
            id=$(id_of "$rel")
            components+=("$id")
            printf '%s<Component Id="c%s" Guid="*" Win64="yes">\n' "$indent" "${id:1}"
            printf '%s  <File Id="%s" Name="%s" Source="%s" KeyPath="yes"/>\n' "$indent" "$id" \
                "$(xml_text "$name")" "$(xml_text "$rel")"
            printf '%s</Component>\n' "$indent"
        fi
    done
}
# Written to a file rather than taken from a subshell, which would not keep the component list.
directory "" "        " >"$work/tree.xml"
tree=$(cat "$work/tree.xml")
refs=$(for id in "${components[@]}"; do printf '      <ComponentRef Id="c%s"/>\n' "${id:1}"; done)

cat >"$work/neb-updater.wxs" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="NEB Updater" Language="1033" Version="$version" Manufacturer="NEB"
           UpgradeCode="6b0f3a52-7c1e-4c8e-9a51-2f2d3b6c1e40">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="NEB Updater $version" Comments="Brings the NEB database and program files up to date"/>
    <Media Id="1" Cabinet="neb.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of the NEB Updater is installed."/>

    <!-- The folder of an earlier version, for an upgrade without naming it again. -->
    <Property Id="INSTALLDIR">
      <RegistrySearch Id="KnownFolder" Root="HKLM" Key="Software\\NEB\\Updater" Name="InstallDir" Type="raw" Win64="yes"/>
    </Property>
    <Condition Message="Name the NEB client's program folder: msiexec /i neb-updater.msi INSTALLDIR=&quot;C:\\Program Files\\NEB&quot;. The updater must sit beside the client.">Installed OR INSTALLDIR</Condition>

    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="INSTALLDIR" Name="NEB">
$tree
        <!-- The source of the unattended runs' results in the Application event log; EventCreate's
             message table shows each event's text as it is. -->
        <Component Id="cEventSource" Guid="5c2e8b17-3a9d-4f60-b1e4-7d8a6c3f2e95" Win64="yes">
          <RegistryValue Root="HKLM" Key="SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\NEB Updater"
                         Name="EventMessageFile" Type="expandable" Value="%SystemRoot%\\System32\\EventCreate.exe" KeyPath="yes"/>
          <RegistryValue Root="HKLM" Key="SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\NEB Updater"
                         Name="TypesSupported" Type="integer" Value="7"/>
        </Component>
        <Component Id="cRemembered" Guid="1d6e9a40-5b7f-4f3e-8c2a-9e4b7d3f6a11" Win64="yes">
          <RegistryValue Root="HKLM" Key="Software\\NEB\\Updater" Name="InstallDir" Type="string" Value="[INSTALLDIR]" KeyPath="yes"/>
        </Component>
      </Directory>
    </Directory>

    <Feature Id="Updater" Title="NEB Updater" Level="1">
$refs
      <ComponentRef Id="cRemembered"/>
      <ComponentRef Id="cEventSource"/>
    </Feature>
  </Product>
</Wix>
EOF
# wixl takes the files' sources relative to the folder it runs in.
msi=$(cd "$(dirname "$msi")" && pwd)/$(basename "$msi")
(cd "$dist" && wixl -a x64 -o "$msi" "$work/neb-updater.wxs")
