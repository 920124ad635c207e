#!/usr/bin/env bash
# probe.sh BUILD_DIR TARGET HEADER fails|builds
# Builds one probe (a file that includes HEADER as part of a layer) and checks the outcome: "fails"
# wants the compiler to stop because the header is out of the layer's sight, "builds" wants it built.
set -uo pipefail
build_dir=$1 target=$2 header=$3 expect=$4
output=$(cmake --build "$build_dir" --target "$target" 2>&1)
status=$?
case $expect in
fails)
    if [ $status -eq 0 ]; then
        echo "FAIL: $target built; $header should be out of the layer's sight"
        exit 1
    fi
    if ! grep -qF "$header: No such file or directory" <<<"$output"; then
        echo "FAIL: $target failed for another reason than the missing $header:"
        echo "$output" | tail -20
        exit 1
    fi
    echo "ok: $header is out of the layer's sight" ;;
builds)
    if [ $status -ne 0 ]; then
        echo "FAIL: $target did not build:"
        echo "$output" | tail -20
        exit 1
    fi
    echo "ok: $header is within the layer's sight" ;;
esac
