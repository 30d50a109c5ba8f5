#!/bin/bash
# A sound changed in an Ardour session survives saving and opening it again: three headless
# Ardour runs of render.lua (see render.sh for the quirks of Ardour 7.3), each exporting SECONDS
# of the probe chords. "new": the default sound. "save": parameter PARAM set to VALUE, the
# session saved, Ardour left. "reopen": a new Ardour opens the saved session. Exit 0 only when
# the reopened export matches the saved one sample for sample (within MATCH) and differs from
# the new one. Ardour hands the reopened plug-in its saved bank chunk and then sets each host
# parameter to its saved value as well, so this checks the round trip a user sees; that the bank
# chunk alone carries the sound is checked by the host tests. The two exports differ by about
# 2e-5.
#
# usage: reopen.sh PLUGIN.so EFFECT_NAME PARAM VALUE SECONDS OUT_DIR
set -eu
if [ $# -lt 6 ]; then
  echo "usage: $0 PLUGIN.so EFFECT_NAME PARAM VALUE SECONDS OUT_DIR" >&2; exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
plugso=$(realpath "$1"); name=$2; param=$3; value=$4; seconds=$5; out=$(realpath -m "$6")
match=0.0001
. "$here"/ardour_env.sh
command -v sox >/dev/null || { echo "sox not found: install the sox package" >&2; exit 1; }

# One Ardour run in MODE, retried as render.sh does; the export lands in $out/MODE.wav.
run() {
  local mode=$1
  for attempt in 1 2 3; do
    [ "$mode" = reopen ] || rm -rf "$work/sess"
    rm -f "$out/render.wav"
    set +e
    PROBE_HARD_EXIT=1 PROBE_MODE=$mode PROBE_PLUGIN=$name PROBE_PARAM=$param PROBE_VALUE=$value PROBE_SECONDS=$seconds \
      PROBE_OUT=$out PROBE_SESS=$work/sess LXVST_PATH=$plugdir \
      timeout 300 ardour7-lua "$here/render.lua" > "$out/$mode.log" 2>&1
    set -e
    if grep -q '^PROBE cpu_seconds' "$out/$mode.log" && [ -s "$out/render.wav" ]; then
      if export_is_garbled "$out/render.wav"; then
        echo "$mode: the export carries values beyond full scale (attempt $attempt): exported again"
        continue
      fi
      mv "$out/render.wav" "$out/$mode.wav"
      echo "$mode: exported (attempt $attempt)"
      return 0
    fi
  done
  cat "$out/$mode.log" >&2
  echo "$mode: no export" >&2
  exit 1
}

# The peak of a minus b.
difference() {
  sox -m -v 1 "$1" -v -1 "$2" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }'
}

run new
run save
cp -r "$work/sess" "$out/saved-session"
run reopen
for mode in new save reopen; do
  [ "$(soxi -s "$out/$mode.wav" 2>/dev/null)" = "$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 48000 }')" ] ||
    { echo "$mode.wav has the wrong length" >&2; exit 1; }
done
peak=$(sox "$out/reopen.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')
same=$(difference "$out/save.wav" "$out/reopen.wav")
changed=$(difference "$out/new.wav" "$out/reopen.wav")
echo "reopened peak $peak; reopened minus saved $same; reopened minus new $changed"
awk -v p="$peak" -v s="$same" -v c="$changed" -v m="$match" 'BEGIN { exit !(p > 0.01 && s <= m && c > 0.05) }' ||
  { echo "the reopened session does not play the saved sound" >&2; exit 1; }
