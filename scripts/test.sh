#!/usr/bin/env bash
# Installs what is needed, configures, builds and runs every test; then builds again with
# AddressSanitizer and UBSan and runs the tests once more under them, and last the tests of the
# threaded parts under ThreadSanitizer. --quick skips the sanitizer passes. Further arguments go
# to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
asan_build=${ASAN_BUILD_DIR:-$top/build-asan}
tsan_build=${TSAN_BUILD_DIR:-$top/build-tsan}
sanitize=1
if [ "${1:-}" = "--quick" ]; then
    sanitize=0
    shift
fi
"$top/scripts/setup.sh"

# CI treats every compiler warning as an error. The tests play the demo station's https stream.
options=(-DZELVORNA_DEMO_STATION=ON)
[ -n "${CI:-}" ] && options+=(-DZELVORNA_WERROR=ON)

# In CI a test that skips itself (a port taken, a tool missing) fails the run: a skip there hides
# a missing install step.
run_ctest() {
    local dir=$1 log
    shift
    log=$(mktemp)
    (cd "$dir" && ctest --output-on-failure -j 2 "$@") | tee "$log"
    if [ -n "${CI:-}" ] && grep -qE '\*\*\*Skipped|Not Run' "$log"; then
        rm -f "$log"
        echo "test: tests were skipped" >&2
        return 1
    fi
    rm -f "$log"
}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$build" -j "$(nproc)"
# qmllint over every QML file of the window, against the types the C++ side declares; any warning
# fails the run.
cmake --build "$build" --target all_qmllint
run_ctest "$build" "$@"

[ "$sanitize" = 1 ] || exit 0
echo "test: the same tests under AddressSanitizer and UBSan"
cmake -S "$top" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVORNA_SANITIZE=ON "${options[@]}"
cmake --build "$asan_build" -j "$(nproc)"
# ASan's dlopen interceptor hides the executable's run path from the loader, so the engine is
# found through the library path instead. Leaks of ours fail a test; what Qt's and fontconfig's
# caches keep to the end is suppressed. The two tests that drive the whole application from
# outside stay with the first pass: the engine's and the window's parts they go through are
# tested under the sanitizers one by one.
LD_LIBRARY_PATH="$asan_build/bin" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS="suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$asan_build" -E '^(window_blackbox|listening_through_outages)$' "$@"

# The parts with threads of their own: the engine, the radio component, the player panel, the
# worker and the whole window end to end. Only their programs are built.
echo "test: the threaded parts under ThreadSanitizer"
tsan_targets=(tst_engine_parsers tst_engine_stream tst_engine_output tst_engine_icecast
    zelvorna_play tst_platform_radio tst_radio tst_player_panel tst_worker tst_end_to_end
    tst_close_during_connect zelvorna-visit)
tsan_tests='^(tst_engine_.*|sound_server_restart|slow_link|tst_platform_radio|tst_radio|tst_player_panel|tst_worker|tst_end_to_end|tst_close_during_connect)$'
cmake -S "$top" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVORNA_TSAN=ON "${options[@]}"
cmake --build "$tsan_build" -j "$(nproc)" --target "${tsan_targets[@]}"
# The tests start their servers with fork and exec from a process that has threads. Qt's own
# allocations and frees, made inside its uninstrumented libraries, are handed between threads in
# its event queue, which the sanitizer cannot see: those are left out, ours are all checked.
LD_LIBRARY_PATH="$tsan_build/bin" \
    TSAN_OPTIONS="suppressions=$top/tests/sanitizers/tsan.supp die_after_fork=0 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
    run_ctest "$tsan_build" -R "$tsan_tests" "$@"
