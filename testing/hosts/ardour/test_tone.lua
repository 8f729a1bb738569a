ardour {
	["type"] = "dsp",
	name = "Suite Test Tone",
	category = "Utility",
	license = "MIT",
	author = "Tindra Audio",
	description = "A sine per channel in place of the input: 1000 Hz at 0.5 on the left (or the only channel), 1500 Hz at 0.25 on the right; or, with Noise on, one deterministic white noise on every channel",
}

-- Mono as well, so a mono track holds the left channel's tone alone.
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 }, { audio_in = 1, audio_out = 1 } } end

-- Noise: a broadband signal whose delay a cross-correlation finds unambiguously,
-- where a sine's repeats every period.
function dsp_params ()
	return { { ["type"] = "input", name = "Noise", min = 0, max = 1, default = 0, toggled = true } }
end

local rate = 48000
local phase = { 0, 0 }
local freq = { 1000, 1500 }
local amp = { 0.5, 0.25 }
local seed = 1

function dsp_init (r) rate = r end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	if ctrl[1] > 0.5 then
		-- The same sequence on every channel: uniform in [-0.5, 0.5).
		local first = outs[1]:array ()
		local s = seed
		for i = 1, n_samples do
			s = (s * 1103515245 + 12345) & 0x7fffffff
			first[i] = s / 2147483648 - 0.5
		end
		seed = s
		for c = 2, #outs do
			local o = outs[c]:array ()
			for i = 1, n_samples do o[i] = first[i] end
		end
		return
	end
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
