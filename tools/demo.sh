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

need
stage_example
pack_example
verify_example
list_example
extract_example
