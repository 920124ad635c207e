#!/usr/bin/env bash
# Fuzzes the list reader with libFuzzer (clang, AddressSanitizer and UndefinedBehaviorSanitizer) for
# the given number of seconds (default 60). Not part of the tests; a crash leaves its input in
# build/fuzz/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/deps.sh"
neb_install_deps build fuzz
seconds=${1:-60}
out=$top/build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC -I"$top/src" \
    $(pkg-config --cflags Qt6Core) \
    "$top/tests/fuzz/fuzz_list_reader.cpp" "$top/src/db/AdoXml.cpp" "$top/src/db/XmlScanner.cpp" \
    "$top/src/db/MemTable.cpp" $(pkg-config --libs Qt6Core) -o "$out/fuzz_list_reader"
cp "$top"/tests/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true
cd "$out"
./fuzz_list_reader -max_total_time="$seconds" -max_len=4096 corpus
