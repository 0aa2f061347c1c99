#!/usr/bin/env bash
# Runs the tests of every build tree and prints one closing line for all of them.
set -uo pipefail
B=${1:?build directory}
status=0
passed=0 failed=0
for tree in host asan win-x64 fuzz; do
  [[ -f "$B/$tree/CTestTestfile.cmake" ]] || continue
  echo "=== tests: $tree"
  log="$B/$tree/ctest.log"
  ctest --test-dir "$B/$tree" --output-on-failure -j 2 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [[ -n "$line" ]]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad)); failed=$((failed + bad))
  fi
  [[ $rc -eq 0 ]] || status=1
done
echo "$passed passed, $failed failed"
exit $status
