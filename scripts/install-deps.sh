#!/usr/bin/env bash
# Installs every Debian package listed in scripts/packages.txt. Quick when all are there.
#   scripts/install-deps.sh [--no-interop]   (--no-interop: leave out the hub interop test's npm client)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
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
