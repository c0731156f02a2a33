#!/usr/bin/env bash
# Sets up, builds the sanitizer tree (preset `asan`: AddressSanitizer and UndefinedBehaviorSanitizer at -O1, in
# build-asan/) and runs every test through ctest there, so a memory fault or undefined behaviour fails its test.
# The optimised program is built by scripts/run.sh (preset `default`, in build/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh asan
jobs=$(nproc)
# The tests' own temporary folders go under one folder of this run, removed afterwards, so that a test that ends
# before its clean-up (a crash, a timeout, a store still writing at exit) leaves nothing in /tmp.
TMPDIR=$(mktemp -d /tmp/hct.XXXXXX)
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
ctest --preset asan -j "$jobs"
