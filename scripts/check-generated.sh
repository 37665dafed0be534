#!/usr/bin/env bash
# Fails when a committed generated file is not what its generator makes from the committed inputs: the
# record classes of contracts/ (contracts/gen/generate_records.py over records.txt, then clang-format).
# The generator runs on a scratch copy, so the tree is never written. The text catalogs and the licence
# notices are generated at build time and are never committed; the H.264 test streams
# (decoder/tests/data/make-fixtures.sh) depend on the encoder's version and are kept as they were made.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp .clang-format "$work/"
mkdir -p "$work/contracts"
git ls-files -z -- contracts | grep -zv '^contracts/tests/' | xargs -0 cp --parents -t "$work"
python3 "$work/contracts/gen/generate_records.py"
(cd "$work" && clang-format -i contracts/*.h contracts/*.cpp)
if ! diff -ru --exclude=__pycache__ contracts "$work/contracts" -x tests >"$work/diff"; then
    cat "$work/diff"
    echo "check-generated: contracts/ differs from what contracts/gen/generate_records.py writes;" \
        "run it and clang-format (its header says how) and commit the result" >&2
    exit 1
fi
