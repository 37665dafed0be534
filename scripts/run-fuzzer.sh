#!/usr/bin/env bash
# run-fuzzer.sh FUZZER CORPUS_DIR SECONDS [LIBFUZZER_OPTION...]: runs a libFuzzer binary for a bounded time
# on a scratch copy of its seed corpus, with the fuzzer's own options (such as -max_len) after the common
# ones. Fails on any crash, leak, time-out or out-of-memory the fuzzer reports. The input that failed is
# kept in the test's output folder (KESTOVA_FUZZ_ARTIFACTS, else fuzz-artifacts/ in the current folder,
# which is ctest's build folder of the test) and its path printed; the scratch corpus is removed.
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3
shift 3
artifacts=${KESTOVA_FUZZ_ARTIFACTS:-$(pwd)/fuzz-artifacts}/$(basename "$fuzzer")
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
[ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus/"
cd "$work"
rc=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" corpus || rc=$?
if [ "$rc" -ne 0 ]; then
    shopt -s nullglob
    for kept in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-* \
        "$artifacts"/slow-unit-*; do
        echo "run-fuzzer: reproducer kept: $kept (run: $fuzzer $kept)" >&2
    done
fi
exit "$rc"
