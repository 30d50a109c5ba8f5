#!/bin/bash
# A second program loaded in Ardour is heard. The plug-in's factory folder beside it holds two
# programs, "1 open" and "2 closed" (written by MAKE_PRESETS, the filter nearly shut in the
# second). One headless Ardour run of render.lua (see render.sh for the quirks of Ardour 7.3)
# exports SECONDS of the probe chords with the first program, loads "2 closed" through Ardour's
# preset interface (as its Lua scripts and preset menu do; Ardour answers canDo("supplyIdle")
# and never calls effIdle), and exports again. Exit 0 only when both exports have the right
# shape; check_preset listens to them.
#
# usage: preset.sh PLUGIN.so EFFECT_NAME MAKE_PRESETS SECONDS OUT_DIR
set -eu
if [ $# -lt 5 ]; then
  echo "usage: $0 PLUGIN.so EFFECT_NAME MAKE_PRESETS SECONDS OUT_DIR" >&2; exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
plugso=$(realpath "$1"); name=$2; factory=$(realpath "$3"); seconds=$4; out=$(realpath -m "$5")
. "$here"/ardour_env.sh

expected=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 48000 }')
for attempt in 1 2 3; do
  rm -rf "$work/sess" "$out/before.wav" "$out/after.wav"
  set +e
  PROBE_HARD_EXIT=1 PROBE_MODE=preset PROBE_PRESET="2 closed" PROBE_PLUGIN=$name PROBE_SECONDS=$seconds \
    PROBE_OUT=$out PROBE_SESS=$work/sess LXVST_PATH=$plugdir \
    timeout 300 ardour7-lua "$here/render.lua" > "$out/ardour.log" 2>&1
  rc=$?
  set -e
  if grep -q '^PROBE cpu_seconds' "$out/ardour.log" && [ -s "$out/before.wav" ] && [ -s "$out/after.wav" ]; then
    if export_is_garbled "$out/before.wav" || export_is_garbled "$out/after.wav"; then
      echo "an export carries values beyond full scale (attempt $attempt): exported again"
      continue
    fi
    grep '^PROBE' "$out/ardour.log"; echo "ardour exit code $rc (attempt $attempt)"
    for wav in before after; do
      [ "$(soxi -s "$out/$wav.wav" 2>/dev/null)" = "$expected" ] &&
        [ "$(soxi -c "$out/$wav.wav" 2>/dev/null)" = 2 ] ||
        { echo "$wav.wav has the wrong shape" >&2; exit 1; }
    done
    exit 0
  fi
done
cat "$out/ardour.log" >&2
exit 1
