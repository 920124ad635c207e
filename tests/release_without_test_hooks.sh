#!/usr/bin/env bash
# The tests' stop points (NEB_TEST_STOP_AT) are read by the tests' build of a program and by no
# release build.
#   release_without_test_hooks.sh <program of the test build> <release program> ...
set -euo pipefail
test_build=$1
shift
hook=NEB_TEST_STOP_AT
# The name as 8-bit text, and as UTF-16 in case a build ever spells it wide.
has_hook() {
    grep -qaF "$hook" "$1" || strings -a -e l "$1" | grep -cF "$hook" >/dev/null
}
if ! has_hook "$test_build"; then
    echo "FAIL: $test_build (a test build) does not read $hook: this check would see nothing"
    exit 1
fi
for release in "$@"; do
    if has_hook "$release"; then
        echo "FAIL: the release program $release reads $hook"
        exit 1
    fi
    echo "PASS: $release has no test hooks"
done
