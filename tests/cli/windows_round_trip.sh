#!/usr/bin/env bash
# Round trip through the Windows build of the tool under Wine: pack a small
# tree (nested and empty directories, an empty file, a read-only file, names
# in many scripts, an emoji, a path past MAX_PATH), verify, list as JSON,
# extract and compare, extract again over the first files (one read-only,
# one made a system file, both changed) and compare; the same in a legacy
# code page; case twins refused; a changed byte must fail verification.
# Usage: windows_round_trip.sh <quillmar.exe> <wine-run>
set -euo pipefail
tool=$(realpath "${1:?quillmar.exe}")
run=$(realpath "${2:?wine-run}")
export LANG=C.UTF-8
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"  # relative paths: Wine resolves them on the Unix side as they stand

fail() { echo "FAIL: $*" >&2; exit 1; }

# Past MAX_PATH: three directories of 100 characters (the wide calls with
# "\\?\" reach it under Wine as on Windows).
long=src/$(printf 'l%.0s' {1..100})/$(printf 'm%.0s' {1..100})/$(printf 'n%.0s' {1..100})
mkdir -p src/docs src/data/empty "src/Übersicht" "src/ソフト" "$long"
printf 'hello\n' > src/readme.txt
: > src/empty.txt
printf 'guide\n' > src/docs/guide.txt
printf 'coffee' > "src/Übersicht/café.txt"
printf 'table' > "src/ソフト/表示.txt"
printf 'smile' > "src/😀 Ελληνικά.txt"
printf 'deep' > "$long/deep.txt"
touch -d '2001-02-03 04:05:06' src/readme.txt
chmod a-w src/docs/guide.txt
head -c 512 /dev/zero > stub.exe

# Arguments beyond the ANSI code page reach the tool whole.
"$run" "$tool" pack src -o out.exe --stub stub.exe --run docs/guide.txt --quiet \
  --name '表示 😀' --install-dir 'C:\Apps\Ελληνικά'

said=$("$run" "$tool" verify out.exe) || fail "verify exit code $?"
[[ $said == *"out.exe: OK"* ]] || fail "verify said: $said"

"$run" "$tool" list --json out.exe > list.json
LONG=${long#src/} python3 - <<'PY' || fail "list --json"
import json, os
listing = json.load(open("list.json", encoding="utf-8"))
paths = sorted(f["path"] for f in listing["files"])
assert paths == sorted(["docs/guide.txt", "empty.txt", "readme.txt", "Übersicht/café.txt",
                        "ソフト/表示.txt", "😀 Ελληνικά.txt", os.environ["LONG"] + "/deep.txt"]), paths
assert listing["program_to_run"] == "docs\\guide.txt", listing
assert (listing["names"], listing["code_page"]) == ("utf-8", None), listing
assert (listing["product_name"], listing["install_dir"]) == ("表示 😀", "C:\\Apps\\Ελληνικά"), listing
assert "data/empty" in listing["directories"], listing
PY

# Text to a pipe is UTF-8, as JSON to a file is.
listed=$("$run" "$tool" list out.exe)
[[ $listed == *"Names:           UTF-8"* && $listed == *"  ソフト/表示.txt"* ]] ||
  fail "list said: $listed"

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

# The legacy form: names in Windows-1252, read back in it.
rm -rf legacy && mkdir -p legacy/Übersicht && printf 'coffee' > legacy/Übersicht/café.txt
"$run" "$tool" pack legacy -o légacy.exe --stub stub.exe --codepage WINDOWS-1252 --quiet \
  --name 'Café' --install-dir 'C:\Programme\Café'
"$run" "$tool" list --json --codepage WINDOWS-1252 légacy.exe > legacy.json
python3 - <<'PY' || fail "legacy list --json"
import json
listing = json.load(open("legacy.json", encoding="utf-8"))
assert [f["path"] for f in listing["files"]] == ["Übersicht/café.txt"], listing
assert (listing["names"], listing["code_page"]) == ("ansi", "WINDOWS-1252"), listing
assert listing["install_dir"] == "C:\\Programme\\Café", listing
PY
"$run" "$tool" extract légacy.exe -C y --codepage WINDOWS-1252 --quiet
diff -r legacy y || fail "legacy extraction differs"

# Case twins, as NTFS compares them, are refused before anything is written.
mkdir -p twins && printf 1 > twins/été.txt && printf 2 > twins/ÉTÉ.txt
if "$run" "$tool" pack twins -o twins.exe --stub stub.exe --quiet 2> twins.err; then
  fail "case twins packed"
fi
grep -q "only in case" twins.err || fail "case twins: $(cat twins.err)"
[[ ! -e twins.exe ]] || fail "case twins left an installer"

size=$(stat -c %s out.exe)
printf '\x55' | dd of=out.exe bs=1 seek=$((size / 2)) conv=notrunc status=none
if "$run" "$tool" verify out.exe >/dev/null 2>&1; then fail "a changed byte passed verification"; fi
echo "Windows round trip: OK"
