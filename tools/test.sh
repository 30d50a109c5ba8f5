#!/usr/bin/env bash
# Builds and runs every test: the include directions of the layers, the reader fuzzers for a bounded time, the unit suites under
# ThreadSanitizer, the real-host render through Ardour on a plain build (Ardour cannot load a
# sanitized library), and last the unit and host-level suites under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)

tools/check-includes.sh

# Each reader of outside input under libFuzzer, from its committed seeds, all at once for 30 s.
# A finding stops its fuzzer; its log is shown and the input kept as build/fuzz/run/<name>-crash-*.
fuzzers=(param_record settings_file sysglo_hex preset_path line_read tun_file hvx2_hex module_file
  program_memory bank_chunk fxp_file)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DKOVRA_FUZZ=ON -DKOVRA_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" --target "${fuzzers[@]/#/fuzz_}"
rm -rf build/fuzz/run && mkdir -p build/fuzz/run
pids=()
for name in "${fuzzers[@]}"; do
  mkdir -p "build/fuzz/run/$name"
  build/fuzz/tests/fuzz/fuzz_"$name" -max_total_time=30 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/run/$name-" "build/fuzz/run/$name" "tests/fuzz/corpus/$name" \
    >"build/fuzz/run/$name.log" 2>&1 &
  pids+=($!)
done
fuzz_failed=0
for i in "${!fuzzers[@]}"; do
  log="build/fuzz/run/${fuzzers[$i]}.log"
  if wait "${pids[$i]}"; then
    echo "fuzz_${fuzzers[$i]}: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log")"
  else
    cat "$log"
    fuzz_failed=1
  fi
done
((fuzz_failed == 0))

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
