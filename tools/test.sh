#!/usr/bin/env bash
# Builds and runs every test: the reader fuzzers for a bounded time, the unit suites under
# ThreadSanitizer, the real-host render through Ardour on a plain build (Ardour cannot load a
# sanitized library), and last the unit and host-level suites under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)

# Each reader of outside input under libFuzzer, from its committed seeds.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DKOVRA_FUZZ=ON -DKOVRA_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" --target fuzz_param_record
rm -rf build/fuzz/corpus-work && mkdir -p build/fuzz/corpus-work
build/fuzz/tests/fuzz/fuzz_param_record -max_total_time=30 -print_final_stats=1 \
  build/fuzz/corpus-work tests/fuzz/corpus/param_record

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DKOVRA_TSAN=ON -DKOVRA_TESTS=ON >/dev/null
cmake --build build/tsan -j"$jobs" --target kovra_tests
ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L unit

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_TESTS=ON -DKOVRA_BENCH=ON \
  >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -L realhost
# The benchmarks run once, briefly: they must work; their times are only reported.
build/release/bench/kovra_bench --benchmark_min_time=0.01

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKOVRA_SANITIZE=ON -DKOVRA_TESTS=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs" -LE realhost
