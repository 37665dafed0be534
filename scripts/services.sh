# Sourced by scripts/with-services.sh (the tests' services) and scripts/run.sh (the console against the
# doubles): starts the services a console needs, each private to the run, and stops them when the shell
# that sourced this file exits.
#   services_begin                      a private folder ($services_dir) and the stop on exit
#   services_track PID                  a process of the run, stopped with the rest
#   services_start_xvfb                 Xvfb on a display it picks itself (DISPLAY)
#   services_start_sound                PulseAudio with a 48 kHz stereo null sink "null" (PULSE_SERVER)
#   services_with_keyring DATA PASSWORD COMMAND...
#                                       runs COMMAND on a private session bus with gnome-keyring's Secret
#                                       Service, whose login keyring lives in DATA/keyrings, unlocked
#   services_have_sound, services_have_keyring
#                                       whether the session already has a sound server or a session bus
#                                       with a Secret Service (never starts one: no autospawn, no autolaunch)
#   services_start_doubles BUILD PORT [DATA]
#                                       the doubles of BUILD: the server double on PORT, the agent double on
#                                       PORT + 1; their files in DATA (default BUILD); the double's origin
#                                       in $services_origin

services_begin() {
    services_dir=$(mktemp -d /tmp/kestova-services.XXXXXX)
    chmod 700 "$services_dir"
    services_pids=()
    trap services_end EXIT
}

services_track() {
    services_pids+=("$1")
}

services_end() {
    local p
    for p in "${services_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${services_pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    [ -z "${services_dir:-}" ] || rm -rf "$services_dir"
}

services_start_xvfb() {
    exec 3>"$services_dir/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$services_dir/xvfb.log" 2>&1 &
    services_track $!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$services_dir/display" ] && break; sleep 0.1; done
    [ -s "$services_dir/display" ] || { echo "Xvfb did not start:" >&2; cat "$services_dir/xvfb.log" >&2; return 1; }
    DISPLAY=":$(tr -d '\n' <"$services_dir/display")"
    export DISPLAY
}

# pactl that never spawns a sound server of its own when none answers.
services_pactl() {
    [ -f "$services_dir/client.conf" ] || printf 'autospawn = no\n' >"$services_dir/client.conf"
    PULSE_CLIENTCONFIG="$services_dir/client.conf" pactl "$@"
}

services_have_sound() {
    services_pactl info >/dev/null 2>&1
}

# Sound server with a null sink; anonymous access on a private socket.
services_start_sound() {
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --disable-shm=yes --log-target=stderr \
        -L "module-null-sink sink_name=null rate=48000 channels=2" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$services_dir/pulse" \
        >"$services_dir/pulse.log" 2>&1 &
    services_track $!
    export PULSE_SERVER="unix:$services_dir/pulse"
    for _ in $(seq 100); do services_pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    services_pactl info >/dev/null 2>&1 ||
        { echo "PulseAudio did not start:" >&2; cat "$services_dir/pulse.log" >&2; return 1; }
    services_pactl set-default-sink null >/dev/null 2>&1 || true
    services_pactl set-default-source null.monitor >/dev/null 2>&1 || true
}

# The session bus the session's programs reach, without the X11 autolaunch that libdbus falls back on.
services_session_bus() {
    if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS"
    elif [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
        printf 'unix:path=%s\n' "$XDG_RUNTIME_DIR/bus"
    else
        return 1
    fi
}

services_have_keyring() {
    local bus names
    bus=$(services_session_bus) || return 1
    names=$( (dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListNames
        dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.ListActivatableNames) 2>/dev/null) || return 1
    grep -q '"org.freedesktop.secrets"' <<<"$names"
}

# dbus-run-session ends the bus, and with it the keyring daemon, when the command ends. The daemon keeps
# its files in DATA; the command keeps the caller's folders. Daemon and command share the runtime folder (a
# daemon that the bus activates finds the first one's control socket there); a session without one gets
# the run's.
services_with_keyring() {
    local data=$1 password=$2
    shift 2
    mkdir -p "$data"
    chmod 700 "$data"
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        export XDG_RUNTIME_DIR="$services_dir/runtime"
        mkdir -p "$XDG_RUNTIME_DIR"
        chmod 700 "$XDG_RUNTIME_DIR"
    fi
    KESTOVA_KEYRING_DATA=$data KESTOVA_KEYRING_PASSWORD=$password dbus-run-session -- bash -c '
        printf %s "$KESTOVA_KEYRING_PASSWORD" | XDG_DATA_HOME=$KESTOVA_KEYRING_DATA \
            gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
        unset KESTOVA_KEYRING_DATA KESTOVA_KEYRING_PASSWORD
        "$@"' bash "$@"
}

# Waits for the first line of a double's standard output (its origin, printed once it listens); fails when
# the double ends first.
services_wait_origin() {
    local pid=$1 out=$2
    for _ in $(seq 600); do
        [ -n "$(head -n 1 "$out" 2>/dev/null)" ] && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$(head -n 1 "$out" 2>/dev/null)" ]
}

# The simulated remote computer answers the screen and file-link offers that the server double hands over;
# its file commander side serves the run's folder "customer-files". The server double keeps its sessions in
# the run's folder, so that "Stay signed in" resumes on the next run.
services_start_doubles() {
    local build=$1 port=$2 data=${3:-$1} agent double
    mkdir -p "$data/customer-files/Documents"
    [ -e "$data/customer-files/Documents/Lisez-moi.txt" ] ||
        printf 'Fichier du poste du client.\n' >"$data/customer-files/Documents/Lisez-moi.txt"
    "$build/tools/agent-double/kestova-agent-double" --port "$((port + 1))" --screens 1280x720,1024x768 \
        --offers guide,annot,clipimages,clipfiles --files-root "$data/customer-files" \
        --modes 1920x1080,1600x900,800x600 >"$services_dir/agent.out" 2>"$data/agent-double.log" &
    agent=$!
    services_track $agent
    if ! services_wait_origin $agent "$services_dir/agent.out"; then
        tail -n 5 "$data/agent-double.log" >&2
        echo "The agent double cannot listen on 127.0.0.1:$((port + 1)) (the port after the server double's):" \
            "another program may be using it. Choose other ports with KESTOVA_DOUBLE_PORT" \
            "(for example KESTOVA_DOUBLE_PORT=$((port + 100)) scripts/run.sh)." >&2
        return 1
    fi
    "$build/tools/server-double/kestova-server-double" --port "$port" --agent "http://127.0.0.1:$((port + 1))" \
        --state "$data/double-sessions.json" >"$services_dir/double.out" &
    double=$!
    services_track $double
    if ! services_wait_origin $double "$services_dir/double.out"; then
        echo "The server double cannot listen on 127.0.0.1:$port: another program may be using it." \
            "Choose another port with KESTOVA_DOUBLE_PORT (for example KESTOVA_DOUBLE_PORT=$((port + 100))" \
            "scripts/run.sh); the console is built for the double's port." >&2
        return 1
    fi
    services_origin=$(head -n 1 "$services_dir/double.out")
}
