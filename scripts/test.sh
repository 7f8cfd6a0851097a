#!/usr/bin/env bash
# Sets everything up, builds what the tests need (and the benchmarks, to be sure they compile)
# and runs the whole test suite, then the unit tests again under the sanitizers.
# VORLAN_SKIP_SANITIZERS=1 leaves out the sanitizer pass for a quicker run on a developer's
# machine; CI always runs it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash scripts/setup.sh

build="${VORLAN_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target vorlan_tests_all
# The benchmarks are compiled, not run, so that none can rot unseen.
cmake --build "$build" --target vorlan_benchmarks

ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$CMAKE_BUILD_PARALLEL_LEVEL"

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the state fuzzer.
if [ "${VORLAN_SKIP_SANITIZERS:-0}" = "1" ] && [ "${CI:-}" != "true" ]; then
    echo "Sanitizer pass skipped (VORLAN_SKIP_SANITIZERS=1); run scripts/sanitize.sh address for it."
else
    bash scripts/sanitize.sh address
fi
