#!/usr/bin/env bash
# Runs the console against the loopback server double and its sample data: installs what is missing,
# builds the console for the double's origin, starts the double on 127.0.0.1, then the console.
# Closing the console stops the double; its sessions stay in the run's folder. Needs an X11 display; where
# the session has no sound server or keyring, private ones are started for the console and stopped with it.
#   scripts/run.sh            (the double listens on port 5187 and the agent double on the next one;
#                              KESTOVA_DOUBLE_PORT chooses another)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${KESTOVA_DOUBLE_PORT:-5187}
build=build-run

# The reference hub client (npm) serves only a test: the test command installs it.
scripts/install-deps.sh --no-interop
# The compiler the test command builds with.
source scripts/toolchain.sh
configure=("${toolchain_configure[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOVA_TESTS=OFF -DKESTOVA_BENCH=OFF
           -DKESTOVA_SERVER_ORIGIN="http://127.0.0.1:$port")
# The folder is configured again only when the origin, the options or the compiler changed since its last
# configuration; otherwise the build's own rules re-run CMake when a CMakeLists.txt changes. A folder made
# by another compiler starts afresh, as CMake keeps the compiler of a folder's first configuration.
compiler="$(command -v "$CC") $(command -v "$CXX")"
stamp="$compiler ${configure[*]}"
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$build/.run-configuration" 2>/dev/null)" != "$stamp" ]; then
    if [ "$(sed -n 1p "$build/.run-configuration" 2>/dev/null | cut -d' ' -f1-2)" != "$compiler" ]; then
        rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
    rm -f "$build/.run-configuration"
    cmake -S . -B "$build" "${configure[@]}" >/dev/null
    printf '%s\n' "$stamp" >"$build/.run-configuration"
fi
cmake --build "$build" -j "$(nproc)" --target Tarnivex.App kestova-server-double kestova-agent-double

source scripts/services.sh
services_begin
# The session's own sound server and keyring where it has them; otherwise private ones, stopped with the
# console. The private keyring keeps its file in the run's folder, so that "Stay signed in" resumes on the
# next run; its password is this script's own, so it holds nothing but the double's sample sessions.
with_keyring=()
if ! services_have_keyring; then
    echo "No keyring on this session: the console gets a private session bus with its own keyring."
    with_keyring=(services_with_keyring "$(pwd)/$build/keyring" kestova-run)
fi
if ! services_have_sound; then
    echo "No sound server on this session: the console gets a private one with a silent output."
    services_start_sound
fi
services_start_doubles "$build" "$port"
# The sample accounts go with the double's address.
echo "Server double: $services_origin (its sign-in mails: $services_origin/double/mail)"
echo "Sample technicians: claire@kestova.test (technician) and sophie@kestova.test (administrator)," \
    "password kestova-demo"
"${with_keyring[@]}" "$build/app/Tarnivex.App" "$@"
