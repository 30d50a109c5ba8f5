-- Headless render through Ardour's Lua session tool with the Dummy backend; run by render.sh.
-- env: PROBE_PLUGIN (VST2 effect name, or "none"), PROBE_GEN (Lua MIDI generator), PROBE_SECONDS,
--      PROBE_OUT (folder for render.wav), PROBE_SESS (new session folder, must not exist),
--      PROBE_BLOCK (engine buffer size, default 1024), PROBE_HARD_EXIT (leave right after export),
--      PROBE_MODE: "new" (the default), "save" (new, host parameter PROBE_PARAM set to
--      PROBE_VALUE and the session saved before the export), "reopen" (PROBE_SESS opened as
--      saved, its track exported; run so by reopen.sh) or "preset" (exported as before.wav, then
--      the plug-in's program PROBE_PRESET loaded through Ardour's preset interface, and exported
--      again as after.wav; run so by preset.sh)
local plugname = assert (os.getenv ("PROBE_PLUGIN"), "PROBE_PLUGIN not set")
local genname  = os.getenv ("PROBE_GEN") or "Probe Chord Loop"
local seconds  = tonumber (os.getenv ("PROBE_SECONDS") or "3")
local outdir   = os.getenv ("PROBE_OUT") or "out"
local sessdir  = os.getenv ("PROBE_SESS") or "sess"
local rate     = 48000
local mode     = os.getenv ("PROBE_MODE") or "new"

local be = AudioEngine:set_backend ("None (Dummy)", "ardour", "")
assert (AudioEngine:current_backend_name () == "Dummy")
local block = tonumber (os.getenv ("PROBE_BLOCK") or "1024")
be:set_buffer_size (block)
assert (be:buffer_size () == block, "buffer size not applied")

if mode == "reopen" then
	assert (load_session (sessdir, "probe"), "load_session failed")
else
	assert (create_session (sessdir, "probe", rate), "create_session failed")
end
print ("PROBE engine buffer_size=" .. be:buffer_size () .. " sample_rate=" .. be:sample_rate ())

-- Everything that holds a session object lives in this function, so that it can be
-- garbage-collected before close_session (a track or export handle that outlives the
-- session is freed after it, a use-after-free seen under valgrind).
local function render ()

local synth = nil
if mode == "reopen" then
	assert (not Session:route_by_name ("Synth"):isnil (), "no track in the reopened session")
else
local tl = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                   ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                   true, ARDOUR.PluginInfo (), nil, nil, 1, "Synth",
                                   ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = nil
for t in tl:iter () do track = t end
assert (track, "no track")

local gen = ARDOUR.LuaAPI.new_luaproc (Session, genname)
assert (not gen:isnil (), "generator not found: " .. genname)
track:add_processor_by_index (gen, 0, nil, true)

if plugname ~= "none" then
	synth = ARDOUR.LuaAPI.new_plugin (Session, plugname, ARDOUR.PluginType.LXVST, "")
	assert (not synth:isnil (), "plugin not found: " .. plugname)
	track:add_processor_by_index (synth, 1, nil, true)
end
-- Ardour connects a new track's outputs to the master from a thread of its own: a session
-- saved before that, and opened again, plays into nothing; an export begun before it may miss
-- the first notes.
local connected = false
local waited = 0
for _ = 1, 500 do
	local out = track:output ()
	connected = out:audio (0):connected_to ("Master/audio_in 1") and out:audio (1):connected_to ("Master/audio_in 2")
	if connected then break end
	ARDOUR.LuaAPI.usleep (10000)
	waited = waited + 10
end
assert (connected, "the track's outputs were never connected")
print ("PROBE outputs connected after " .. waited .. " ms")
if mode == "save" then
	local param = assert (tonumber (os.getenv ("PROBE_PARAM") or ""), "PROBE_PARAM not set")
	local value = assert (tonumber (os.getenv ("PROBE_VALUE") or ""), "PROBE_VALUE not set")
	assert (ARDOUR.LuaAPI.set_processor_param (synth, param, value), "parameter not set")
	assert (Session:save_state ("", false, false, false, false, false) == 0, "save failed")
	print ("PROBE saved")
end
end

local function export (name)
	local e = Session:simple_export ()
	e:set_name (name)
	e:set_folder (outdir)
	e:set_range (0, math.floor (seconds * rate))
	assert (e:set_preset ("5e1c0c8a-7f0e-4b8e-9a51-0c0ffee00001"), "export preset missing")
	if synth then synth:to_insert ():clear_stats () end
	assert (e:run_export (), "export failed")
	if synth then
		-- per-cycle DSP time of the plug-in insert, microseconds: min, max, avg, stddev
		local ok, t = synth:to_insert ():get_stats (0, 0, 0, 0)
		print (string.format ("PROBE dsp_us_per_cycle ok=%s min=%d max=%d avg=%.2f dev=%.2f", tostring (ok), t[1], t[2], t[3], t[4]))
	end
end

local c0 = os.clock ()
if mode == "preset" then
	local label = assert (os.getenv ("PROBE_PRESET"), "PROBE_PRESET not set")
	export ("before")
	local plug = synth:to_insert ():plugin (0)
	local preset = plug:preset_by_label (label)
	assert (preset, "no preset " .. label)
	assert (plug:load_preset (preset), "preset not loaded: " .. label)
	print ("PROBE preset loaded: " .. label)
	-- As a user would wait before playing: the plug-in reads the program's file off the audio
	-- thread, and Ardour's transport is stopped meanwhile.
	os.execute ("sleep 0.5")
	export ("after")
else
	export ("render")
end
print (string.format ("PROBE cpu_seconds_during_export=%.3f plugin=%s seconds=%g", os.clock () - c0, plugname, seconds))
end

render ()
if os.getenv ("PROBE_HARD_EXIT") then
	-- Ardour 7.3's export objects sometimes corrupt the heap when torn down; the file is
	-- complete at this point, so leave without running any destructor.
	io.stdout:flush ()
	os.exit (0, false)
end
collectgarbage ()
collectgarbage ()
close_session ()
quit ()
