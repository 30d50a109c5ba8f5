#!/usr/bin/env bash
# Builds and runs every test: the unit and host-level suites under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the real-host render through Ardour on a plain build
# (Ardour cannot load a sanitized library).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKOVRA_SANITIZE=ON -DKOVRA_TESTS=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs" -LE realhost

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_TESTS=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -L realhost
