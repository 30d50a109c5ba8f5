#!/usr/bin/env bash
# Kovra beside Debian's amsynth: the same 8-note chord at 48 kHz, held for three quarters of
# 10 s and released, rendered through kovra.so and through amsynth's VST with vst-render. Prints
# the ratio of their CPU time inside the process calls (the best of several runs each, as a
# busy machine only ever adds time) and of the instructions those calls executed (callgrind,
# counting only inside the host's block call, less what a plug-in that does nothing costs there).
#
# amsynth is fetched as a package file and unpacked into build/amsynth; nothing is installed.
# Only when apt has no package lists yet are they fetched (apt-get update). valgrind is used
# when present.
#
# usage: tools/bench-vs-amsynth.sh [RUNS]   (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
notes=48,52,55,60,64,67,72,76
args=(--rate 48000 --block 512 --seconds 10 --notes "$notes")

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_TESTS=ON >/dev/null
cmake --build "$build" -j4 --target kovra vst-render vst_fixture_2 >/dev/null
render=$build/tools/vst-render/vst-render
kovra=$build/kovra.so
idle=$build/tests/host/fixture/fixture2.so

amdir=build/amsynth
amsynth=$amdir/root/usr/lib/vst/amsynth_vst.so
if [ ! -f "$amsynth" ]; then
  mkdir -p "$amdir"
  rm -f "$amdir"/amsynth_*.deb
  if ! (cd "$amdir" && apt-get download amsynth >/dev/null 2>&1); then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "no package lists for amsynth yet: apt-get update"
    $sudo apt-get update -qq
    (cd "$amdir" && apt-get download amsynth >/dev/null 2>&1)
  fi
  dpkg -x "$amdir"/amsynth_*.deb "$amdir/root"
fi
[ -f "$amsynth" ] || { echo "amsynth's VST is not in the package" >&2; exit 1; }

# Both plug-ins keep their settings out of the user's folders.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

cpu() { # plug-in; the CPU seconds vst-render reports
  "$render" "$1" "$work/out.wav" "${args[@]}" 2>/dev/null |
    sed -n 's/^plug-in CPU time \([0-9.]*\) s.*/\1/p'
}
best_kovra="" best_amsynth=""
for ((i = 0; i < runs; i++)); do
  k=$(cpu "$kovra")
  a=$(cpu "$amsynth")
  best_kovra=$(awk -v x="$k" -v b="$best_kovra" 'BEGIN { print (b == "" || x < b) ? x : b }')
  best_amsynth=$(awk -v x="$a" -v b="$best_amsynth" 'BEGIN { print (b == "" || x < b) ? x : b }')
done
echo "CPU time for 10 s of the chord, best of $runs: kovra $best_kovra s, amsynth $best_amsynth s"
awk -v k="$best_kovra" -v a="$best_amsynth" 'BEGIN { printf "CPU time ratio kovra/amsynth: %.3f\n", k / a }'

if ! command -v valgrind >/dev/null; then
  echo "valgrind not found: no instruction counts"
  exit 0
fi
instructions() { # plug-in; the instructions inside the host's block call
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    --toggle-collect='vstrender::Plugin::processBlock*' \
    "$render" "$1" "$work/out.wav" "${args[@]}" 2>&1 >/dev/null |
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)/\1/p'
}
base=$(instructions "$idle")
ik=$(instructions "$kovra")
ia=$(instructions "$amsynth")
echo "instructions in the block calls: kovra $ik, amsynth $ia, a plug-in that does nothing $base"
awk -v k="$ik" -v a="$ia" -v b="$base" \
  'BEGIN { printf "instruction ratio kovra/amsynth, less the empty plug-in: %.3f\n", (k - b) / (a - b) }'
