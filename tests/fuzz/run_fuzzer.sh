#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time on a fresh copy of its seed
# corpus. Any crash, sanitizer report or out-of-memory makes it fail.
#   run_fuzzer.sh <fuzzer> <seed directory> <work directory> [libFuzzer options]
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
exec "$fuzzer" -max_total_time=60 -rss_limit_mb=1024 -timeout=10 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@" "$work/corpus"
