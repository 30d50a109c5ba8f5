#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The rule per folder is
# the list of folders it may include from; a folder's own headers are always allowed.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed_for() {
  case "$1" in
    platform/gui/*) echo "platform/os platform/gui" ;;
    # The editor base holds the toolkit's frame; the toolkit knows nothing of VST.
    platform/vst/*) echo "platform/os platform/vst platform/gui" ;;
    platform/*) echo "platform/os platform/vst" ;;
    framework/core/*) echo "platform/os framework/core" ;;
    framework/params/*) echo "platform/os framework/core framework/params" ;;
    # The instrument is a module group and the voice owns modules, so the engine builds on the
    # module base and parameter sets.
    framework/engine/*) echo "platform/os framework/core framework/params framework/engine" ;;
    framework/storage/* | framework/control/*)
      echo "platform/os framework/core framework/params framework/engine framework/storage framework/control" ;;
    framework/host/*) echo "platform/os platform/vst framework" ;;
    modules/*) echo "platform/os framework/core framework/params framework/engine modules" ;;
    # Only the product's constructor names the editor, and hands it the product's artwork.
    instrument/Kovra.cpp) echo "platform framework modules instrument editor resources" ;;
    instrument/*) echo "platform framework modules instrument" ;;
    editor/*) echo "platform framework editor" ;;
    # The artwork and its generator stand on their own: they draw with cairo and pango only.
    resources/*) echo "resources" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  allowed=$(allowed_for "$file")
  own=$(dirname "$file")
  while IFS= read -r inc; do
    ok=0
    [[ "$(dirname "$inc")" == "$own" ]] && ok=1
    for prefix in $allowed; do
      [[ "$inc" == "$prefix"/* ]] && ok=1
    done
    if [ $ok -eq 0 ]; then
      echo "$file includes $inc: not allowed from its layer"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -- 'platform/*' 'framework/*' 'modules/*' 'instrument/*' 'editor/*' 'resources/*' |
         grep -E '\.(h|cpp)$')
[ $status -eq 0 ] && echo "include directions: ok"
exit $status
