ardour {
	["type"]    = "dsp",
	name        = "Probe Chord Loop",
	category    = "Utility",
	license     = "MIT",
	author      = "kovra",
	description = [[Loops four 4-note chords (0.5 s each), timed by transport position.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local rate = 48000
local chords = { {48, 55, 60, 64}, {45, 52, 57, 60}, {41, 48, 53, 57}, {43, 50, 55, 59} }

function dsp_init (r) rate = r end

function dsp_run (_, _, n_samples)
	local evs = {}
	if Session:transport_rolling () then
		local pos = Session:transport_sample ()
		local step = math.floor (0.5 * rate)
		local len = math.floor (0.45 * rate)
		local first = math.floor ((pos - len) / step)
		if first < 0 then first = 0 end
		local last = math.floor ((pos + n_samples) / step)
		for k = first, last do
			local on, off = k * step, k * step + len
			local ch = chords[(k % 4) + 1]
			for _, note in ipairs (ch) do
				if on >= pos and on < pos + n_samples then evs[#evs + 1] = { time = on - pos + 1, data = { 0x90, note, 100 } } end
				if off >= pos and off < pos + n_samples then evs[#evs + 1] = { time = off - pos + 1, data = { 0x80, note, 0 } } end
			end
		end
	end
	table.sort (evs, function (a, b) return a.time < b.time end)
	for i, e in ipairs (evs) do midiout[i] = e end
end
