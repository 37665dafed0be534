#!/usr/bin/env bash
# Installs every Debian package listed in scripts/packages.txt. Quick when all are there.
#   scripts/install-deps.sh [--no-interop]   (--no-interop: leave out the hub interop test's npm client)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')

# One query for every package (a package dpkg does not know is left out of its answer).
declare -A installed=()
while read -r name status; do
    if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The hub interop test drives the hub double with the reference JavaScript client from the npm registry.
# Without it that test skips; the rest of the work does not need it.
interop="$here/../tools/hub-interop"
if [ "${1:-}" != "--no-interop" ] && [ -f "$interop/package-lock.json" ] && [ ! -d "$interop/node_modules" ]; then
    command -v npm >/dev/null || $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null || true
    (cd "$interop" && npm ci --no-audit --no-fund --silent) ||
        echo "install-deps: npm ci in tools/hub-interop failed; the hub interop test will be skipped" >&2
fi

# The console's data channels carry messages of up to 256 KiB. Debian's sctp plugin (gst-plugins-bad 1.22)
# hands a message that usrsctp delivers in pieces to webrtcbin piece by piece, cut at arbitrary points, and
# it carries its own copy of usrsctp, so nothing can be put in between from outside. The plugin is rebuilt
# from Debian's own source of the installed version with scripts/gst-sctp-end-of-record.patch (the pieces
# are joined per message on the end-of-record flag, an ordered message waits for the unfinished ones of its
# stream, and a message whose partial delivery is given up is dropped; a pipeline that stops while a send
# waits for room on a full association no longer waits for ever: the encoder's inputs are flushed first), and
# with scripts/gst-sctp-small-messages-first.patch (a message is taken by the association whole or not at all,
# and while a large one waits for room, a smaller one of another channel goes first: a pointer move or a
# screen's feedback is not held behind a file transfer that keeps the send buffer full), and installed in a
# folder of its own, which the console puts ahead of the system's plugins for itself
# (tools/agent-double/README.md). The source lookup has its own apt configuration and list folder, so the
# machine's package lists stay as they are.
sctp_dir=/usr/local/lib/kestova/gstreamer-1.0
sctp_work=/var/cache/kestova/gst-sctp
# Applied in this order.
sctp_patches=("$here/gst-sctp-end-of-record.patch" "$here/gst-sctp-small-messages-first.patch")
bad_version=$(dpkg-query -W -f='${Version}' gstreamer1.0-plugins-bad)
sctp_stamp="$bad_version $(cat "${sctp_patches[@]}" | sha256sum | cut -d' ' -f1)"
if [ "$(cat "$sctp_dir/.stamp" 2>/dev/null)" != "$sctp_stamp" ] || [ ! -f "$sctp_dir/libgstsctp.so" ]; then
    $sudo bash -euo pipefail -s "$sctp_dir" "$sctp_work" "$bad_version" "$sctp_stamp" "${sctp_patches[@]}" <<'BUILD'
dir=$1 work=$2 wanted=$3 stamp=$4
shift 4
apt_dir=$work/apt
rm -rf "$work/src" "$work/build"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
: >"$apt_dir/sources.list"
# The machine's own archives, as source archives.
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb /deb-src /p' "$f" >>"$apt_dir/sources.list"
done
apt_src=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
         -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
apt-get "${apt_src[@]}" update -qq
cd "$work"
# The newest security revision's source may be listed and yet not served; take the installed revision,
# else the newest one of the same upstream version that downloads.
upstream=${wanted%%-*}
got=""
for v in "$wanted" $(apt-cache "${apt_src[@]}" showsrc gst-plugins-bad1.0 | sed -n 's/^Version: //p' |
                     grep "^$upstream-" | sort -rV); do
    if apt-get "${apt_src[@]}" source -qq --download-only "gst-plugins-bad1.0=$v" >/dev/null 2>&1; then
        got=$v
        break
    fi
done
[ -n "$got" ] || { echo "install-deps: no source of gst-plugins-bad1.0 $upstream can be fetched" >&2; exit 1; }
[ "$got" = "$wanted" ] ||
    echo "install-deps: the source of gst-plugins-bad1.0 $wanted is not served; the sctp plugin is built from $got" >&2
wanted=$got
# apt checked the downloaded files against the signed source index; dpkg-source has no keyring here.
dpkg-source -x "gst-plugins-bad1.0_${wanted#*:}.dsc" src >/dev/null 2>&1
for patch in "$@"; do
    patch -d src -p1 --quiet <"$patch"
done
meson setup build src --auto-features=disabled -Dsctp=enabled -Dsctp-internal-usrsctp=enabled \
    --buildtype=release >/dev/null
ninja -C build -j4 ext/sctp/libgstsctp.so >/dev/null
# The build links against the build tree's libgstsctp-1.0; installed, the plugin uses the system's (same version).
/usr/bin/python3 -c 'import sys; from mesonbuild.scripts.depfixer import fix_rpath
fix_rpath(sys.argv[1], {b"$ORIGIN/../../gst-libs/gst/sctp"}, "", None, {}, False)' build/ext/sctp/libgstsctp.so
install -d "$dir"
install -m 0644 build/ext/sctp/libgstsctp.so "$dir/libgstsctp.so"
printf '%s\n' "$stamp" >"$dir/.stamp"
printf '%s\n' "$wanted" >"$dir/.source-version"
rm -rf "$work/src" "$work/build"
BUILD
fi
