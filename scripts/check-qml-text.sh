#!/usr/bin/env bash
# Fails on a QML text item (Text, Label, TextEdit, TextArea or a component whose root is one) that shows
# anything but a string literal without saying its textFormat: left to Qt, a text holding markup from the
# server or the remote computer is drawn styled, and an <img> in it is fetched. scripts/check-qml-text.py
# holds the rules.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check-qml-text.py
