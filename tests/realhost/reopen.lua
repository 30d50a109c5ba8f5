-- A session saved with a changed sound and opened again in a second run; run by reopen.sh.
-- env: PROBE_PLUGIN (VST2 effect name), PROBE_SECONDS, PROBE_OUT (folder for render.wav),
--      PROBE_SESS (session folder), PROBE_MODE: "plain" (new session, default sound), "save"
--      (new session, PROBE_PARAM set to PROBE_VALUE, saved) or "reopen" (the saved session),
--      each followed by an export.
local plugname = assert (os.getenv ("PROBE_PLUGIN"), "PROBE_PLUGIN not set")
local mode     = assert (os.getenv ("PROBE_MODE"), "PROBE_MODE not set")
local seconds  = tonumber (os.getenv ("PROBE_SECONDS") or "3")
local outdir   = os.getenv ("PROBE_OUT") or "out"
local sessdir  = os.getenv ("PROBE_SESS") or "sess"
local rate     = 48000

local be = AudioEngine:set_backend ("None (Dummy)", "ardour", "")
assert (AudioEngine:current_backend_name () == "Dummy")
be:set_buffer_size (1024)

if mode == "reopen" then
	assert (load_session (sessdir, "probe"), "load_session failed")
else
	assert (create_session (sessdir, "probe", rate), "create_session failed")
end

-- Session objects live in this function only (see render.lua).
local function run ()
	local track = nil
	if mode == "reopen" then
		track = Session:route_by_name ("Synth")
		assert (not track:isnil (), "no track in the reopened session")
	else
		local tl = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		                                   ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		                                   true, ARDOUR.PluginInfo (), nil, nil, 1, "Synth",
		                                   ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
		for t in tl:iter () do track = t end
		assert (track, "no track")
		local gen = ARDOUR.LuaAPI.new_luaproc (Session, "Probe Chord Loop")
		assert (not gen:isnil (), "generator not found")
		track:add_processor_by_index (gen, 0, nil, true)
		local synth = ARDOUR.LuaAPI.new_plugin (Session, plugname, ARDOUR.PluginType.LXVST, "")
		assert (not synth:isnil (), "plugin not found: " .. plugname)
		track:add_processor_by_index (synth, 1, nil, true)
		if mode == "save" then
			local param = assert (tonumber (os.getenv ("PROBE_PARAM") or ""), "PROBE_PARAM not set")
			local value = assert (tonumber (os.getenv ("PROBE_VALUE") or ""), "PROBE_VALUE not set")
			assert (ARDOUR.LuaAPI.set_processor_param (synth, param, value), "parameter not set")
			assert (Session:save_state ("", false, false, false, false, false) == 0, "save failed")
			print ("PROBE saved")
		end
	end
	local e = Session:simple_export ()
	e:set_name ("render")
	e:set_folder (outdir)
	e:set_range (0, math.floor (seconds * rate))
	assert (e:set_preset ("5e1c0c8a-7f0e-4b8e-9a51-0c0ffee00001"), "export preset missing")
	assert (e:run_export (), "export failed")
	print ("PROBE exported mode=" .. mode)
end

run ()
-- As in render.lua: the file is complete; leave without running any destructor.
io.stdout:flush ()
os.exit (0, false)
