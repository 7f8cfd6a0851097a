#!/usr/bin/env bash
# Builds the tests with clang's sanitizers, in a build folder of their own, and runs them.
#
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan): every
#                                 unit test, and the state fuzzer for 200 000 inputs (fuzz.state).
#                                 CI runs this after the main tests.
#   scripts/sanitize.sh thread    ThreadSanitizer (build-tsan): the threaded tests and the engine's.
#
# Further arguments go to ctest (for example `-L threads` or `-R fuzz`). Any sanitizer report
# fails the run. Needs what scripts/setup.sh installs (clang-19, libclang-rt-19-dev).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

kind="${1:-}"
shift || true
case "$kind" in
    address)
        build="${VORLAN_ASAN_BUILD_DIR:-build-asan}"
        options=(-DVORLAN_SANITIZE=address -DVORLAN_FUZZ=ON)
        targets=(vorlan_sanitized_tests)
        selection=(-LE host)
        ;;
    thread)
        build="${VORLAN_TSAN_BUILD_DIR:-build-tsan}"
        options=(-DVORLAN_SANITIZE=thread -DVORLAN_FUZZ=OFF)
        targets=(vorlan_thread_tests vorlan_engine_tests)
        selection=(-L "threads|engine")
        ;;
    *)
        echo "usage: $0 address|thread [ctest arguments]" >&2
        exit 2
        ;;
esac

# Only the unit tests (and the fuzzer): the plug-in formats, tools and benchmarks, and the tests
# that load them (label host), belong to the main run.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DVORLAN_BUILD_TOOLS=OFF -DVORLAN_BUILD_BENCHMARKS=OFF "${options[@]}"
cmake --build "$build" --target "${targets[@]}"

# The first report ends the program with an error; leaks count as reports. Reports name source
# lines when an llvm-symbolizer is installed.
symbolizer=""
for candidate in /usr/lib/llvm-19/bin/llvm-symbolizer "$(command -v llvm-symbolizer || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        symbolizer=":external_symbolizer_path=$candidate"
        break
    fi
done
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1$symbolizer"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1$symbolizer"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1$symbolizer"

ctest --test-dir "$build" --output-on-failure --timeout 1500 -j "$CMAKE_BUILD_PARALLEL_LEVEL" "${selection[@]}" "$@"
