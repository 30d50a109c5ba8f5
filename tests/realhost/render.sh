#!/bin/bash
# Renders a VST 2.x instrument through Ardour 7 (Debian 12's ardour package) headless, with its
# Dummy backend and Lua session tool, and checks the exported WAV: 48 kHz, stereo, and exactly
# SECONDS long. Exit 0 only then. Installs nothing: needs ardour7-lua and soxi (ardour, sox).
#
# usage: render.sh PLUGIN.so EFFECT_NAME SECONDS OUT_DIR
#   EFFECT_NAME is the plug-in's effGetEffectName answer. The notes come from the Lua generator
#   "Probe Chord Loop" (four 4-note chords, 0.5 s each, looped). Prints the PROBE lines, among
#   them the plug-in's DSP time per 1024-frame cycle as Ardour measures it
#   (dsp_us_per_cycle ... avg=).
#
# What Ardour 7.3 needs:
# - The Dummy backend is offered only with hide-dummy-backend=0 in the user config, so a private
#   config is written under a temporary HOME.
# - ardour-vst-scanner caches its scan per .so and counts the cache as stale when the .so is
#   newer than the scan within the same second: the .so is aged before scanning. Plug-in paths
#   must be absolute.
# - Plain .mid import is not available in the Lua tool; notes come from a Lua "dsp" generator in
#   the user's scripts folder, timed by transport position.
# - Ardour sometimes aborts while tearing an export down, with or without a plug-in, after the
#   file is complete. The Lua script leaves through os.exit right after the export, success is
#   judged by a marker line and the file, and a failed attempt is retried up to three times.
# - Ardour answers the plug-in: version 2400, sample rate 48000, the block size, vendor "Linux
#   Audio Systems", product "Ardour", time info with tempo 120, 4/4 and flags 0x6fc3.
set -eu
if [ $# -lt 4 ]; then
  echo "usage: $0 PLUGIN.so EFFECT_NAME SECONDS OUT_DIR" >&2; exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
plugso=$(realpath "$1"); name=$2; seconds=$3; out=$(realpath -m "$4")
rate=48000
. "$here"/ardour_env.sh

wav=$out/render.wav
for attempt in 1 2 3; do
  rm -rf "$work/sess" "$wav"
  set +e
  PROBE_HARD_EXIT=1 PROBE_PLUGIN=$name PROBE_GEN="Probe Chord Loop" PROBE_SECONDS=$seconds PROBE_OUT=$out \
    PROBE_SESS=$work/sess LXVST_PATH=$plugdir timeout 300 ardour7-lua "$here/render.lua" > "$out/ardour.log" 2>&1
  rc=$?
  set -e
  if grep -q '^PROBE cpu_seconds' "$out/ardour.log" && [ -s "$wav" ]; then
    if export_is_garbled "$wav"; then
      echo "render.wav carries values beyond full scale (attempt $attempt): exported again"
      continue
    fi
    grep '^PROBE' "$out/ardour.log"; echo "ardour exit code $rc (attempt $attempt)"
    frames=$(soxi -s "$wav" 2>/dev/null); channels=$(soxi -c "$wav" 2>/dev/null); wavrate=$(soxi -r "$wav" 2>/dev/null)
    expected=$(awk -v s="$seconds" -v r="$rate" 'BEGIN { printf "%d", s * r }')
    echo "render.wav: $frames frames, $channels channels, $wavrate Hz (expected $expected frames)"
    if [ "$frames" = "$expected" ] && [ "$channels" = 2 ] && [ "$wavrate" = "$rate" ]; then
      exit 0
    fi
    echo "render.wav has the wrong shape" >&2; exit 1
  fi
done
cat "$out/ardour.log" >&2
exit 1
