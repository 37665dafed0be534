#!/usr/bin/env bash
# Runs the console against the loopback server double and its sample data: installs what is missing,
# builds the console for the double's origin, starts the double on 127.0.0.1, then the console.
# Closing the console stops the double; its sessions stay in the run's folder. Needs an X11 display.
#   scripts/run.sh            (the double listens on port 5187; KESTOVA_DOUBLE_PORT chooses another)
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

# The simulated remote computer answers the screen and file-link offers that the server double hands over;
# its file commander side serves the run's folder "customer-files".
mkdir -p "$build/customer-files/Documents"
[ -e "$build/customer-files/Documents/Lisez-moi.txt" ] ||
    printf 'Fichier du poste du client.\n' >"$build/customer-files/Documents/Lisez-moi.txt"
"$build/tools/agent-double/kestova-agent-double" --port "$((port + 1))" --screens 1280x720,1024x768 \
    --offers guide,annot --files-root "$build/customer-files" \
    --modes 1920x1080,1600x900,800x600 >/dev/null &
agent=$!
# The double keeps its sessions in the run's folder, so that "Stay signed in" resumes on the next run.
"$build/tools/server-double/kestova-server-double" --port "$port" --agent "http://127.0.0.1:$((port + 1))" \
    --state "$build/double-sessions.json" &
double=$!
trap 'kill "$double" "$agent" 2>/dev/null || true; wait "$double" "$agent" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$double" 2>/dev/null || { echo "The server double did not start." >&2; exit 1; }
    sleep 0.1
done
# The double has printed its address; the sample account goes with it.
echo "Sample technician: claire@kestova.test / kestova-demo"
"$build/app/Tarnivex.App" "$@"
