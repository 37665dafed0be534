#!/usr/bin/env bash
# The services of scripts/run.sh (scripts/services.sh): on a session without a bus, keyring or sound server
# it starts private ones, a secret kept in the private keyring is there on the next run, and everything it
# started ends with it; a session that has them is left to its own; the doubles start on free ports and
# stop with a message that names KESTOVA_DOUBLE_PORT when a port is taken.
#   services-test.sh BUILD   (BUILD holds tools/server-double and tools/agent-double)
set -euo pipefail
build=$(cd "$1" && pwd)
scripts=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/kestova-services-test.XXXXXX)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A bare session: no bus, no sound server, an empty runtime folder.
mkdir -m 700 "$work/runtime"
bare=(env -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER -u PULSE_RUNTIME_PATH XDG_RUNTIME_DIR="$work/runtime"
      HOME="$work/home" SCRIPTS="$scripts" WORK="$work")

# First run: private sound server and keyring; a secret is stored.
"${bare[@]}" bash -c '
    set -euo pipefail
    source "$SCRIPTS/services.sh"
    services_begin
    if services_have_keyring; then echo "a keyring found on a bare session"; exit 1; fi
    if services_have_sound; then echo "a sound server found on a bare session"; exit 1; fi
    services_start_sound
    services_have_sound || { echo "the private sound server does not answer"; exit 1; }
    services_pactl list short sinks | grep -q "	null	" || { echo "no null sink"; exit 1; }
    printf "%s\n" "${services_pids[@]}" >"$WORK/pids"
    services_with_keyring "$WORK/keyring" run-password bash -c "
        set -e
        source \"\$SCRIPTS/services.sh\"
        services_dir=\$WORK
        services_have_keyring
        printf %s \"\$DBUS_SESSION_BUS_ADDRESS\" >\"\$WORK/bus\"
        printf resumed | secret-tool store --label=session kestova-test session
    "' >"$work/first.log" 2>&1 || fail "first run: $(cat "$work/first.log")"

# Everything the first run started has ended: its sound server and its bus.
while read -r p; do
    [ -n "$p" ] && ! kill -0 "$p" 2>/dev/null || fail "process $p of the first run still runs"
done <"$work/pids"
if [ -s "$work/bus" ] && dbus-send --bus="$(cat "$work/bus")" --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.ListNames >/dev/null 2>&1; then
    fail "the first run's bus still answers"
fi

# Next run: the same keyring folder gives the stored secret back.
secret=$("${bare[@]}" bash -c '
    set -euo pipefail
    source "$SCRIPTS/services.sh"
    services_begin
    services_with_keyring "$WORK/keyring" run-password secret-tool lookup kestova-test session' \
    2>"$work/second.log") || fail "second run: $(cat "$work/second.log")"
[ "$secret" = resumed ] || fail "the next run's keyring gave '$secret', not the stored secret"

# A port pair (P, P + 1) free on 127.0.0.1, the one named held by a listener of another program.
hold() {
    local which=$1
    /usr/bin/python3 -c '
import socket, sys, time
for _ in range(200):
    first = socket.socket(); first.bind(("127.0.0.1", 0)); port = first.getsockname()[1]
    second = socket.socket()
    try:
        second.bind(("127.0.0.1", port + 1))
    except OSError:
        first.close(); second.close(); continue
    held = first if sys.argv[1] == "first" else second
    (second if held is first else first).close()
    held.listen(); print(port, flush=True); time.sleep(3600); break
' "$which" >"$work/port" &
    holder=$!
    for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
    port=$(cat "$work/port")
}
release() { kill "$holder"; wait "$holder" 2>/dev/null || true; holder=; rm -f "$work/port"; }

start_doubles() {
    "${bare[@]}" BUILD="$build" PORT="$1" bash -c '
        set -euo pipefail
        source "$SCRIPTS/services.sh"
        services_begin
        services_start_doubles "$BUILD" "$PORT" "$WORK/run"
        echo "origin $services_origin"
        /usr/bin/python3 -c "import sys, urllib.request
print(urllib.request.urlopen(sys.argv[1], timeout=30).read().decode())" "$services_origin/double/mail"'
}

for taken in first second; do
    hold "$taken"
    if out=$(start_doubles "$port" 2>&1); then
        fail "the doubles started with port $taken of $port taken: $out"
    else
        grep -q "KESTOVA_DOUBLE_PORT" <<<"$out" || fail "no word of KESTOVA_DOUBLE_PORT with port $taken taken: $out"
        grep -q "cannot listen on 127.0.0.1:" <<<"$out" || fail "no word of the taken port: $out"
    fi
    release
done

# Free ports: the origin is the double's, which answers its own mailbox.
hold first
release
if out=$(start_doubles "$port" 2>&1); then
    grep -q "^origin http://127.0.0.1:$port$" <<<"$out" || fail "origin not printed: $out"
    grep -q "Sign-in e-mails of the double" <<<"$out" || fail "the double's mailbox did not answer: $out"
else
    fail "the doubles did not start on free ports: $out"
fi

[ "$failures" -eq 0 ] && echo "services test passed"
exit $((failures > 0))
