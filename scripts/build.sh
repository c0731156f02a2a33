#!/usr/bin/env bash
# Sets up the machine's packages, then configures and builds the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# ccache hits across clones of the tree (CI builds a fresh clone in another folder).
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
