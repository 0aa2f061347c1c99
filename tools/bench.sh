#!/usr/bin/env bash
# Runs the benchmarks of the host build and prints their tables.
# Usage: tools/bench.sh <build-dir>   (the top build dir, e.g. build/)
# To add a benchmark, append one line at the end:
#   program "<title>" <name> [args...]   a program built into <build-dir>/host/bench
#   section "<title>" <command> [args...] anything else (e.g. a script of bench/)
# A failing benchmark is reported and the others still run.
set -uo pipefail
B=$(cd "${1:?build directory}" && pwd)
TOP=$(cd "$(dirname "$0")/.." && pwd)
BENCH="$B/host/bench"
export B TOP BENCH
status=0

section() {
  local title=$1
  shift
  echo "=== bench: $title"
  "$@" || { echo "(failed: $*)"; status=1; }
  echo
}

program() {
  local title=$1 name=$2
  shift 2
  if [[ ! -x "$BENCH/$name" ]]; then
    echo "=== bench: $title"
    echo "(missing: $BENCH/$name; build the host tree first)"
    echo
    status=1
    return
  fi
  section "$title" "$BENCH/$name" "$@"
}

program "crypto: MD5 and RC4 against OpenSSL, memcpy floor" crypto_bench
section "tool: quillmar pack and extract against tar, 7z and the MD5+RC4+tar floor (QLM_BENCH_MB=${QLM_BENCH_MB:-1024})" python3 "$TOP/bench/tool_bench.py" "$B"
section "self-check: a signed installer against the unsigned one, stub check and quillmar verify (QLM_BENCH_MB=${QLM_BENCH_MB:-1024})" python3 "$TOP/bench/self_check_bench.py" "$B"

# Size of both bare stubs; the i686 one has a budget of 64 KiB.
stub_sizes() {
  local arch file bytes
  for arch in x86 x64; do
    file="$B/stub/quillmar-sfx-$arch.exe"
    if [[ ! -f "$file" ]]; then echo "stub $arch: missing ($file)"; return 1; fi
    bytes=$(stat -c %s "$file")
    if [[ $arch == x86 ]]; then
      awk -v b="$bytes" 'BEGIN { printf "stub x86: %d bytes, %.1f KiB (target <= 64 KiB: %.0f%% of it%s)\n", b, b / 1024, 100 * b / 65536, (b > 65536) ? ", OVER" : "" }'
    else
      awk -v b="$bytes" 'BEGIN { printf "stub x64: %d bytes, %.1f KiB\n", b, b / 1024 }'
    fi
  done
}
section "stub: size of the bare stubs" stub_sizes

section "compression: installer size against 7z -mx9 and NSIS /SOLID lzma on the generated, executables and application trees, pack time against 7z on every core, our decoder against liblzma (QLM_BENCH_PE_MB=${QLM_BENCH_PE_MB:-48}, QLM_BENCH_RUNS=${QLM_BENCH_RUNS:-3})" python3 "$TOP/bench/compression_bench.py" "$B"


section "stub: x86_64 stub under Wine against NSIS, Wine's xcopy and quillmar extract, and its time to the dialog against md5sum (QLM_STUB_BENCH_SCALE=${QLM_STUB_BENCH_SCALE:-1}, QLM_STUB_BENCH_ROUNDS=${QLM_STUB_BENCH_ROUNDS:-6})" python3 "$TOP/bench/stub_bench.py" "$B"

exit $status
