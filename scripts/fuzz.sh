#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): the list reader (structure and client lists), the statement splitter,
# the INI routines and the client-file name check, each for the given number of seconds (default 60).
# Not part of the tests; a crash leaves its input in build/fuzz/<target>/.
#   bash scripts/fuzz.sh [seconds] [target ...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/deps.sh"
neb_install_deps build fuzz
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(list_reader sql_splitter ini_reader client_name)

# The sources each target needs besides its own file.
declare -A sources=(
    [list_reader]="db/AdoXml.cpp db/XmlScanner.cpp db/LazyText.cpp db/MemTable.cpp util/DateKey.cpp net/UpdateLists.cpp net/ListSignature.cpp util/Digest.cpp client/ClientFileNames.cpp"
    [sql_splitter]="db/SqlSplitter.cpp"
    [ini_reader]="util/IniFile.cpp util/AppPaths.cpp util/TextEncoding.cpp"
    [client_name]="client/ClientFileNames.cpp"
)
for target in "${targets[@]}"; do
    out=$top/build/fuzz/$target
    mkdir -p "$out/corpus"
    files=()
    for source in ${sources[$target]}; do files+=("$top/src/$source"); done
    clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC -I"$top/src" \
        $(pkg-config --cflags Qt6Core) "$top/tests/fuzz/fuzz_$target.cpp" "${files[@]}" \
        $(pkg-config --libs Qt6Core libsodium libcrypto) -o "$out/fuzz_$target"
    if [ "$target" = list_reader ]; then
        cp "$top"/tests/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true
    fi
    echo "== $target: $seconds s =="
    (cd "$out" && ./"fuzz_$target" -max_total_time="$seconds" -max_len=4096 corpus)
done
