#!/usr/bin/env bash
# Installs what is missing and runs every check: the format check, the generated files, the main build
# (clang-16, warnings as errors) with qmllint over the QML modules and every suite (unit, integration, ui,
# interop) under the test services, every suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and each fuzzer for a short bounded time on its seed corpus. A test that skips fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/install-deps.sh

# The compiler of every build, and ccache where present.
source scripts/toolchain.sh
configure=("${toolchain_configure[@]}" -DKESTOVA_WERROR=ON)
# Every test program links the whole tree statically: with full debug information the three builds took
# more than 20 GB. Line tables keep the file and line of every frame in a sanitizer's report and a
# backtrace, at a fraction of the disk.
lines=-gline-tables-only

# run_tests COMMAND...: runs a ctest command; the run fails when a test fails or skips.
run_tests() {
    local log rc=0
    log=$(mktemp)
    "$@" 2>&1 | tee "$log" || rc=1
    if grep -Eq '\(Skipped\)$' "$log"; then
        echo "== tests skipped (a skip counts as a failure here):" >&2
        grep -E '\(Skipped\)$' "$log" >&2
        rc=1
    fi
    rm -f "$log"
    return $rc
}

echo "== format"
scripts/check-format.sh

echo "== generated files"
scripts/check-generated.sh
echo "== QML texts"; scripts/check-qml-text.sh

echo "== build"
cmake -S . -B build "${configure[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG" >/dev/null
cmake --build build -j "$jobs"

echo "== qmllint"
# Every QML module; qmllint fails on any warning.
cmake --build build --target kestova_qmllint

status=0
echo "== tests"
run_tests scripts/with-services.sh ctest --test-dir build --output-on-failure -j "$jobs" || status=1

echo "== sanitizers (every label)"
cmake -S . -B build-asan "${configure[@]}" -DCMAKE_BUILD_TYPE=Debug -DKESTOVA_SANITIZE=ON -DKESTOVA_BENCH=OFF \
    "-DCMAKE_C_FLAGS_DEBUG=$lines" "-DCMAKE_CXX_FLAGS_DEBUG=$lines" >/dev/null
cmake --build build-asan -j "$jobs"
# Mesa's software GL driver, which the view tests draw with on Xvfb, is unloaded when the display closes,
# before LeakSanitizer looks: what it still held then shows as a leak of an unknown module, which no
# suppression can name. Loaded with the program it is never unloaded, and its memory stays reachable. It
# comes before the sanitizer runtime in the library list, which the runtime accepts when told so.
gl_driver=$(find /usr/lib/x86_64-linux-gnu/dri /usr/lib/dri -name swrast_dri.so 2>/dev/null | head -n 1 || true)
# clang's sanitizer runtime symbolizes through llvm-symbolizer, named here: the leak suppressions match
# function names, which an unsymbolized report does not have.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
run_tests env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0 \
    ${symbolizer:+ASAN_SYMBOLIZER_PATH=$symbolizer} \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
    scripts/with-services.sh env ${gl_driver:+LD_PRELOAD=$gl_driver} \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1

echo "== fuzzers"
cmake -S . -B build-fuzz "${configure[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOVA_FUZZ=ON -DKESTOVA_BENCH=OFF \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
run_tests ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz || status=1

exit $status
