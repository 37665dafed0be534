# Sourced by every script that configures a build of the tree: the one place that says which compiler
# builds it. g++ 12 miscompiles coroutines (docs/ARCHITECTURE.md), so every build is clang-16's, with
# libstdc++; CMake refuses a g++ below 13. Sets CC and CXX and fills `toolchain_configure` with the
# configure options that go with them (the generator, and ccache where present: a rerun on the same
# machine recompiles nothing that did not change, from whichever folder the tree was cloned to).
export CC=clang-16 CXX=clang++-16
toolchain_configure=(-G Ninja)
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR
    CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    export CCACHE_NOHASHDIR=true
    toolchain_configure+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
