#!/usr/bin/env python3
"""Builds the console's three licence notice texts from notices.txt.

usage: gather_notices.py <notices.txt> <source tree> <output folder>

Each Debian package's copyright file is read from /usr/share/doc; the licences it only refers to under
/usr/share/common-licenses are added once, after the notices of that text. A missing file fails the build:
the console must not ship a library without its notice.
"""
import re
import subprocess
import sys
from pathlib import Path

OUTPUTS = {
    "native": "Tarnivex.ThirdPartyNotices.txt",
    "packages": "Tarnivex.ThirdPartyNotices.Packages.txt",
    "assets": "Tarnivex.ThirdPartyNotices.Assets.txt",
}
INTRODUCTIONS = {
    "native": "Native libraries used by Kestova Console and its H.264 decoding library",
    "packages": "Software compiled into the Kestova Console program",
    "assets": "Data, images and fonts used by Kestova Console",
}
RULE = "=" * 78
COMMON = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]+[A-Za-z0-9+])")


def fail(message):
    sys.exit("gather_notices: " + message)


def package_field(package, field):
    try:
        result = subprocess.run(["dpkg-query", "-W", "-f=${" + field + "}", package],
                                check=True, capture_output=True, text=True)
        return result.stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def read_text(path):
    try:
        return path.read_text(encoding="utf-8", errors="replace").rstrip()
    except OSError as error:
        fail(f"{path}: {error.strerror}")


def entry(title, origin, tree):
    if origin.startswith("file:"):
        path = tree / origin[len("file:"):]
        return f"{RULE}\n{title}\n{RULE}\n\n{read_text(path)}"
    source = package_field(origin, "source:Package") or origin
    version = package_field(origin, "Version")
    header = f"{title}\nDebian package: {origin} {version}".rstrip() + f"\nSource package: {source}"
    text = read_text(Path("/usr/share/doc") / origin / "copyright")
    return f"{RULE}\n{header}\n{RULE}\n\n{text}"


def main():
    if len(sys.argv) != 4:
        fail(__doc__.strip().splitlines()[2])
    listing, tree, output = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    groups = {group: [] for group in OUTPUTS}
    for number, line in enumerate(read_text(listing).splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = [part.strip() for part in line.split("|")]
        if len(parts) != 3 or parts[0] not in groups or not parts[1] or not parts[2]:
            fail(f"{listing}:{number}: expected '<native|packages|assets> | <name> | <origin>'")
        groups[parts[0]].append(entry(parts[1], parts[2], tree))
    output.mkdir(parents=True, exist_ok=True)
    for group, name in OUTPUTS.items():
        notices = groups[group]
        # "GPL" and "LGPL" are links to the latest version: each text once, under its own name.
        referred = sorted({(Path("/usr/share/common-licenses") / m).resolve()
                           for text in notices for m in COMMON.findall(text)
                           if (Path("/usr/share/common-licenses") / m).is_file()})
        for licence in referred:
            body = read_text(licence)
            notices.append(f"{RULE}\nLicence text: /usr/share/common-licenses/{licence.name}\n{RULE}\n\n{body}")
        text = INTRODUCTIONS[group] + "\n\n\n" + "\n\n\n".join(notices) + "\n"
        target = output / name
        if not target.exists() or target.read_text(encoding="utf-8") != text:
            target.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
