#!/usr/bin/env bash
# run-fuzzer.sh FUZZER CORPUS_DIR SECONDS [LIBFUZZER_OPTION...]: runs a libFuzzer binary for a bounded time
# on a scratch copy of its seed corpus, with the fuzzer's own options (such as -max_len) after the common
# ones. Fails on any crash, leak, time-out or out-of-memory the fuzzer reports.
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
[ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus/"
cd "$work"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$@" corpus
