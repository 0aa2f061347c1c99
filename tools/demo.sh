#!/usr/bin/env bash
# The demo: packs the example tree and hello.exe into <build>/hello-setup.exe
# with the i686 stub, then verifies, lists and extracts it with the tool.
# Each step is one function, so that later steps (running the installer) can
# be added below the last one.
set -euo pipefail

B=$(realpath "${1:?usage: tools/demo.sh <build-dir>}")
TOP=$(cd "$(dirname "$0")/.." && pwd)
QUILLMAR=$B/host/quillmar
STUB=$B/stub/quillmar-sfx-x86.exe
HELLO=$B/win-x86/examples/hello/hello.exe
TREE=$B/hello-tree
INSTALLER=$B/hello-setup.exe
EXTRACTED=$B/hello-extracted

step() { printf '\n== %s\n' "$*"; }
show() { printf '$'; printf ' %q' "$@"; printf '\n'; "$@"; }

need() {
  for f in "$QUILLMAR" "$STUB" "$HELLO"; do
    [[ -e $f ]] || { echo "demo: $f is missing; run make first" >&2; exit 1; }
  done
}

# git keeps no empty directory, so the tree is staged: the files of
# examples/hello/files, an empty directory and the program to run.
stage_example() {
  step "Staging the example tree in $TREE"
  rm -rf "$TREE"
  cp -r "$TOP/examples/hello/files" "$TREE"
  mkdir -p "$TREE/data/empty"
  cp "$HELLO" "$TREE/hello.exe"
  (cd "$TREE" && find . | sort)
}

pack_example() {
  step "Packing it into $INSTALLER (stub: $STUB)"
  show "$QUILLMAR" pack "$TREE" -o "$INSTALLER" --name "Hello" \
    --install-dir 'C:\Program Files\Hello' --run hello.exe
  ls -l "$INSTALLER"
}

verify_example() {
  step "Verifying the installer"
  show "$QUILLMAR" verify "$INSTALLER"
}

list_example() {
  step "Listing it"
  show "$QUILLMAR" list "$INSTALLER"
}

extract_example() {
  step "Extracting it into $EXTRACTED (nothing is run)"
  rm -rf "$EXTRACTED"
  show "$QUILLMAR" extract "$INSTALLER" -C "$EXTRACTED"
  show diff -r "$TREE" "$EXTRACTED"
  echo "The extracted tree matches the source."
}

# The Wine part: the same tree with the x86_64 hello.exe, packed in temporary
# mode with the x86_64 stub (--arch x64), run headless under 64-bit Wine. The run extracts
# into a fresh QLM directory under TMP, starts hello.exe, waits for it and
# removes everything; a watcher keeps the last listing it saw of that
# directory, and hello's log (written to TMP) shows that it ran.
run_temporary_example() {
  local stub64=$B/stub/quillmar-sfx-x64.exe hello64=$B/win-x64/examples/hello/hello.exe
  local tree=$B/hello-tree-x64 installer=$B/hello-temporary-setup.exe tmp=$B/hello-wine-tmp
  for f in "$stub64" "$hello64"; do
    [[ -e $f ]] || { echo "demo: $f is missing; run make first" >&2; exit 1; }
  done
  step "Packing the tree in temporary mode with the x86_64 stub into $installer"
  rm -rf "$tree" "$tmp"
  cp -r "$TREE" "$tree"
  cp "$hello64" "$tree/hello.exe"
  show "$QUILLMAR" pack "$tree" -o "$installer" --arch x64 --name "Hello" --temporary \
    --run hello.exe -q

  step "Running it under Wine (Xvfb), with TMP=$tmp"
  mkdir -p "$tmp"
  source "$TOP/tests/wine/wine-env.sh"
  qlm_wine_prefix_ready
  local wintmp="Z:${tmp//\//\\}"
  ( while :; do
      for d in "$tmp"/QLM*; do
        [[ -d $d ]] && (cd "$d" 2>/dev/null && find . -mindepth 1 | sort) > "$tmp.seen.new" && mv "$tmp.seen.new" "$tmp.seen"
      done
      sleep 0.1
    done ) &
  local watcher=$!
  trap "kill $watcher 2>/dev/null" EXIT
  # Waiting for the wineserver lets Wine leave the display before Xvfb ends.
  WINETMP=$wintmp WINETEMP=$wintmp xvfb-run -a \
    bash -c '"$1" "$2"; "${1%/*}/wineserver64" -w 2>/dev/null || true' - "$QLM_WINE" "$installer"
  kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null || true
  trap - EXIT
  echo "While it ran, its QLM directory under TMP held:"
  sed 's/^/  /' "$tmp.seen" 2>/dev/null || echo "  (nothing seen)"
  echo "hello.exe's log:"
  sed 's/^/  /' "$tmp/quillmar-hello.log" 2>/dev/null || echo "  (no log: hello.exe did not run)"
  echo "Left in TMP afterwards (the log only; the QLM directory is gone):"
  ls -A "$tmp" | sed 's/^/  /'
  rm -f "$tmp.seen"
}

# Where the installers are and how to try them, in three lines.
closing_words() {
  step "Done"
  echo "The installer is $INSTALLER: copy it to any Windows machine and run it."
  echo "Under 64-bit Wine with a display, try the x86_64 one: $QLM_WINE $B/hello-temporary-setup.exe"
  echo "make install puts quillmar, its stubs and its man page under /usr/local (PREFIX=... for elsewhere)."
}

need
stage_example
pack_example
verify_example
list_example
extract_example
run_temporary_example
closing_words
