#!/usr/bin/env bash
# Sets up, builds the sanitizer tree (preset `asan`: AddressSanitizer and UndefinedBehaviorSanitizer at -O1, in
# build-asan/) and runs every test through ctest there, so a memory fault or undefined behaviour fails its test.
# The optimised program is built by scripts/run.sh (preset `default`, in build/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh asan
jobs=$(nproc)
ctest --preset asan -j "$jobs"
