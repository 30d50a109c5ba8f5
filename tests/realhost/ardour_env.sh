# Shared by render.sh, reopen.sh and preset.sh (sourced; needs here, plugso, out; optionally
# factory, a command that writes the plug-in's factory folder into the folder it is given):
# checks the tools, writes a private Ardour config under a temporary HOME in $work (removed on
# exit) and scans the plug-in from a private folder, $plugdir. The reasons are in render.sh.
for tool in ardour7-lua soxi sox; do
  command -v "$tool" >/dev/null || { echo "$tool not found: install the ardour and sox packages" >&2; exit 1; }
done
[ -f "$plugso" ] || { echo "no plug-in at $plugso" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export" "$work/plugins" "$out"
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<Ardour><Config>' \
  '<Option name="hide-dummy-backend" value="0"/>' '</Config></Ardour>' > "$XDG_CONFIG_HOME/ardour7/config"
cp "$here"/probe_chords.lua "$XDG_CONFIG_HOME/ardour7/scripts/"
cp "$here"/probe-float.preset "$XDG_CONFIG_HOME/ardour7/export/"
# A private plug-in folder: Ardour scans LXVST_PATH recursively, and the build tree holds other
# .so files. Aging the copy leaves the build's own time stamps alone.
plugdir=$work/plugins
cp "$plugso" "$plugdir/"
if [ -n "${factory:-}" ]; then
  XDG_CONFIG_HOME=$work/factory-config "$factory" "$plugdir" > "$out/factory.log" 2>&1 ||
    { cat "$out/factory.log" >&2; echo "no factory folder" >&2; exit 1; }
fi
touch -d '10 seconds ago' "$plugdir/$(basename "$plugso")"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -q -f "$plugdir/$(basename "$plugso")"


# Ardour 7.3 now and then exports 8 bytes of its own memory, text of its session state (seen:
# 'e="false', '<Nor', 'Automati'), in place of the right channel's first two frames of every
# other 1024-frame cycle; seen with builds of the plug-in from before and after its kernels were
# rewritten, in about one export of twenty when several Ardours run at once. Read as floats such
# text lies far beyond full scale, which none of the probes' sounds come near (their peak is
# about 0.7), so sox reports it clipped: such an export is taken again.
export_is_garbled() {
  sox "$1" -n stat 2>&1 | grep -q 'clipped'
}
