#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): the list reader (structure and client lists), the statement splitter,
# the INI routines and the client-file name check, each for the given number of seconds (default 60).
# The targets are CMake targets (tests/fuzz) built in build/fuzz against the layers' own libraries,
# instrumented as a whole. Not part of the tests; a crash leaves its input in build/fuzz/<target>/.
#   bash scripts/fuzz.sh [seconds] [target ...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/deps.sh"
neb_install_deps build fuzz
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(list_reader sql_splitter ini_reader client_name)

tree=$top/build/fuzz
cmake -S "$top" -B "$tree/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_TESTING=OFF -DNEB_FUZZ=ON >/dev/null
cmake --build "$tree/build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
for target in "${targets[@]}"; do
    out=$tree/$target
    mkdir -p "$out/corpus"
    if [ "$target" = list_reader ]; then
        cp "$top"/tests/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true
    fi
    echo "== $target: $seconds s =="
    (cd "$out" && "$tree/build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 corpus)
done
