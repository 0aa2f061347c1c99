#!/usr/bin/env bash
# Round trip through the Windows build of the tool under Wine: pack a small
# tree (nested and empty directories, an empty file, a read-only file,
# Windows-1252 names), verify, list as JSON, extract and compare, extract
# again over the first files (one read-only, one made a system file, both
# changed) and compare; a changed byte must fail verification.
# Usage: windows_round_trip.sh <quillmar.exe> <wine-run>
set -euo pipefail
tool=$(realpath "${1:?quillmar.exe}")
run=$(realpath "${2:?wine-run}")
export LANG=C.UTF-8
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"  # relative paths: Wine resolves them on the Unix side as they stand

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p src/docs src/data/empty "src/Übersicht"
printf 'hello\n' > src/readme.txt
: > src/empty.txt
printf 'guide\n' > src/docs/guide.txt
printf 'coffee' > "src/Übersicht/café.txt"
touch -d '2001-02-03 04:05:06' src/readme.txt
chmod a-w src/docs/guide.txt
head -c 512 /dev/zero > stub.exe

"$run" "$tool" pack src -o out.exe --stub stub.exe --run docs/guide.txt --quiet
said=$("$run" "$tool" verify out.exe) || fail "verify exit code $?"
[[ $said == *"out.exe: OK"* ]] || fail "verify said: $said"

"$run" "$tool" list --json out.exe > list.json
python3 - <<'PY' || fail "list --json"
import json
listing = json.load(open("list.json", encoding="cp1252"))
paths = sorted(f["path"] for f in listing["files"])
assert paths == sorted(["docs/guide.txt", "empty.txt", "readme.txt", "Übersicht/café.txt"]), paths
assert listing["program_to_run"] == "docs\\guide.txt", listing
assert "data/empty" in listing["directories"], listing
PY

"$run" "$tool" extract out.exe -C x --quiet
diff -r src x || fail "extracted tree differs"
[[ $(stat -c %Y x/readme.txt) == $(stat -c %Y src/readme.txt) ]] || fail "modification time"
[[ $(stat -c %A x/docs/guide.txt) == ??-* ]] || fail "read-only bit"

# Run as root, Wine keeps the system bit (not the hidden one) in this prefix.
"$run" cmd /c attrib +s 'x\readme.txt' >/dev/null
[[ $("$run" cmd /c attrib 'x\readme.txt' | cut -c1-12) == *S* ]] || fail "attrib +s did not hold"
printf 'stale\n' > x/readme.txt
printf 'stale\n' > x/docs/guide.txt
"$run" "$tool" extract out.exe -C x --quiet || fail "extraction over read-only and system files"
diff -r src x || fail "second extraction differs"
[[ $("$run" cmd /c attrib 'x\readme.txt' | cut -c1-12) != *S* ]] || fail "system bit kept"
[[ $(stat -c %A x/docs/guide.txt) == ??-* ]] || fail "read-only bit after the second extraction"

size=$(stat -c %s out.exe)
printf '\x55' | dd of=out.exe bs=1 seek=$((size / 2)) conv=notrunc status=none
if "$run" "$tool" verify out.exe >/dev/null 2>&1; then fail "a changed byte passed verification"; fi
echo "Windows round trip: OK"
