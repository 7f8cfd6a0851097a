#!/usr/bin/env bash
# Runs the state fuzzer for a fixed number of inputs from a fixed seed, on a fresh copy of the
# committed corpus (which is never written to).
# Usage: run.sh <fuzzer> <work folder> <inputs> [more libFuzzer flags]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fuzzer="$1"
work="$2"
runs="$3"
shift 3

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$here"/corpus/* "$work/corpus/"

"$fuzzer" -runs="$runs" -seed=1 -dict="$here/state.dict" -max_len=4096 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus"
