# What the benchmark scripts that run the real programs share. Sourced with $top set to the
# repository and $1 the name of the work folder's kind; sets build, nebupdate, publish and work (a new
# folder under /tmp, removed at the end with the service it started unless NEB_BENCH_KEEP is set).
build=$top/build
nebupdate=$build/src/nebupdate
publish=$build/tools/neb-publish
work=$(mktemp -d "/tmp/neb-bench-$1.XXXXXX")
export TMPDIR=$work/tmp NEB_REGISTRY_FILE=$work/registry.ini
mkdir -p "$TMPDIR"
cleanup() {
    bash "$top/tools/service/neb-service.sh" stop "$work/service" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
[[ -n ${NEB_BENCH_KEEP:-} ]] && trap - EXIT

now() { date +%s.%N; }
# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Runs the command and prints the seconds it took.
timed() {
    local start
    start=$(now)
    "$@"
    awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }'
}
