ardour {
	["type"] = "dsp",
	name = "Suite Test Tone",
	category = "Utility",
	license = "MIT",
	author = "Tindra Audio",
	description = "A sine per channel in place of the input: 1000 Hz at 0.5 on the left, 1500 Hz at 0.25 on the right",
}

function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

local rate = 48000
local phase = { 0, 0 }
local freq = { 1000, 1500 }
local amp = { 0.5, 0.25 }

function dsp_init (r) rate = r end

function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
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
