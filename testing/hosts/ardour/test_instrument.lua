ardour {
	["type"] = "dsp",
	name = "Suite Test Instrument",
	category = "Instrument",
	license = "MIT",
	author = "Tindra Audio",
	description = "An instrument that ignores its MIDI and plays what Suite Test Tone plays: 1000 Hz at 0.5 on the left, 1500 Hz at 0.25 on the right",
}

-- A MIDI input makes it an instrument, so it can lead a MIDI track's chain.
function dsp_ioconfig () return { { midi_in = 1, audio_in = 0, audio_out = 2 } } end

local rate = 48000
local phase = { 0, 0 }
local freq = { 1000, 1500 }
local amp = { 0.5, 0.25 }

function dsp_init (r) rate = r end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		local o = outs[c]:array ()
		local inc = 2 * math.pi * freq[c] / rate
		local p = phase[c]
		for s = 1, n_samples do
			o[s] = amp[c] * math.sin (p)
			p = p + inc
		end
		phase[c] = p % (2 * math.pi)
	end
end
