#!/usr/bin/env bash
# Sets up the machine's packages, then configures and builds a preset: `default` (the optimised program in build/)
# unless another is named (`asan`: the sanitizer build in build-asan/, where the tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/setup.sh
jobs=$(nproc)
# ccache hits across clones of the tree (CI builds a fresh clone in another folder).
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
