#!/usr/bin/env bash
# Runs a command with the services the tests need, each private to this run:
#   - Xvfb on a free display (DISPLAY),
#   - a PulseAudio server with a 48 kHz stereo null sink named "null" (PULSE_SERVER),
#   - a D-Bus session bus with gnome-keyring's Secret Service, its login keyring unlocked.
# Usage: scripts/with-services.sh COMMAND [ARG...]   Everything started here is stopped on exit.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

run_dir=$(mktemp -d /tmp/kestova-services.XXXXXX)
chmod 700 "$run_dir"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null || true
    done
    rm -rf "$run_dir"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$run_dir/runtime"
export HOME="$run_dir/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# X server on a display it picks itself.
exec 3>"$run_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$run_dir/display" ] && break; sleep 0.1; done
[ -s "$run_dir/display" ] || { echo "Xvfb did not start:" >&2; cat "$run_dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$run_dir/display")"

# Sound server with a null sink; anonymous access on a private socket.
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disable-shm=yes --log-target=stderr \
    -L "module-null-sink sink_name=null rate=48000 channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$run_dir/pulse" \
    >"$run_dir/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$run_dir/pulse"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:" >&2; cat "$run_dir/pulse.log" >&2; exit 1; }
pactl set-default-sink null >/dev/null 2>&1 || true
pactl set-default-source null.monitor >/dev/null 2>&1 || true

# Session bus and keyring last: dbus-run-session ends the bus and its activated services with the command.
export KESTOVA_SERVICES_DIR="$run_dir"

dbus-run-session -- bash -c '
    echo -n kestova-ci | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    "$@"' bash "$@"
