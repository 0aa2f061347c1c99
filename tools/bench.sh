#!/usr/bin/env bash
# Runs the benchmark programs of the host build and prints their tables.
# Usage: tools/bench.sh <build-dir>   (the top build dir, e.g. build/)
# To add a benchmark: build it into <build-dir>/host/bench (bench/CMakeLists.txt)
# and add one `section` line below.
set -uo pipefail
B=${1:?build directory}
bench="$B/host/bench"
status=0

# section <title> <program> [args...]: runs one program and prints its table.
section() {
  local title=$1 program=$2
  shift 2
  echo "=== bench: $title"
  if [[ ! -x "$bench/$program" ]]; then
    echo "missing: $bench/$program (build the host tree first)"
    status=1
    return
  fi
  "$bench/$program" "$@" || status=1
  echo
}

section "crypto (MD5 and RC4 against OpenSSL, memcpy floor)" crypto_bench

exit $status
