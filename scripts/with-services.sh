#!/usr/bin/env bash
# Runs a command with the services the tests need, each private to this run:
#   - Xvfb on a free display (DISPLAY),
#   - a PulseAudio server with a 48 kHz stereo null sink named "null" (PULSE_SERVER),
#   - a D-Bus session bus with gnome-keyring's Secret Service, its login keyring unlocked.
# Usage: scripts/with-services.sh COMMAND [ARG...]   Everything started here is stopped on exit.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
source "$(dirname "$0")/services.sh"

services_begin
run_dir=$services_dir

export XDG_RUNTIME_DIR="$run_dir/runtime"
export HOME="$run_dir/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

services_start_xvfb
services_start_sound

# Session bus and keyring last: dbus-run-session ends the bus and its activated services with the command.
export KESTOVA_SERVICES_DIR="$run_dir"
services_with_keyring "$XDG_DATA_HOME" kestova-ci "$@"
