#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the main build's suites (unit, integration,
# ui, interop) under the test services, every suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzzer for a short bounded time on its seed corpus, and the format check.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/install-deps.sh

echo "== format"
scripts/check-format.sh

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

status=0
echo "== tests"
scripts/with-services.sh ctest --test-dir build --output-on-failure -j "$jobs" || status=1

echo "== sanitizers (every label)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTOVA_SANITIZE=ON -DKESTOVA_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
# Mesa's software GL driver, which the view tests draw with on Xvfb, is unloaded when the display closes,
# before LeakSanitizer looks: what it still held then shows as a leak of an unknown module, which no
# suppression can name. Loaded with the program it is never unloaded, and its memory stays reachable. It
# comes before the sanitizer runtime in the library list, which the runtime accepts when told so.
gl_driver=$(find /usr/lib/x86_64-linux-gnu/dri /usr/lib/dri -name swrast_dri.so 2>/dev/null | head -n 1 || true)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
    scripts/with-services.sh env ${gl_driver:+LD_PRELOAD=$gl_driver} \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1

echo "== fuzzers"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOVA_FUZZ=ON \
    -DKESTOVA_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz || status=1

exit $status
