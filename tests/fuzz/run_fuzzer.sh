#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time on a fresh copy of its seed
# corpus, with a fixed seed so that a failure can be run again as it was.
# Any crash, sanitizer report or out-of-memory makes it fail; QLM_FUZZ_SECONDS
# sets the time (60 s by default). Scratch files of the target go below the
# work directory (TMPDIR).
#   run_fuzzer.sh <fuzzer> <seed directory> <work directory> [libFuzzer options]
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
export TMPDIR="$work/tmp"
cp "$seeds"/* "$work/corpus/"
exec "$fuzzer" -seed=1 -max_total_time="${QLM_FUZZ_SECONDS:-60}" -rss_limit_mb=1024 -timeout=10 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@" "$work/corpus"
