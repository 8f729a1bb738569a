-- Drives Ardour headless (ardour7-lua, the dummy audio backend) for ardour_check.py.
--
--   ardour7-lua session.lua create DIR NAME FORMAT PLUGIN RENDER SECONDS [OPTION ...]
--       A new session with one audio track, made as Ardour's "Add Track" dialog makes
--       it (strict I/O), holding the "Suite Test Tone" generator and then the plug-in
--       (FORMAT "LV2" with PLUGIN its URI, or "VST3" with PLUGIN its name). The
--       parameters are set as a user sets them, through their controls. The session
--       is saved, then the range of SECONDS from the start is rendered to RENDER
--       (32-bit float WAV; "-" renders nothing).
--   ardour7-lua session.lua reopen DIR NAME FORMAT PLUGIN RENDER SECONDS [OPTION ...]
--       Loads the saved session and renders it again; the controls are only reported,
--       as the host shows them.
--
-- OPTIONs (KEY=VALUE; set and show may come more than once):
--   set=ID|NAME|VALUE  set the parameter's control to VALUE (create only): the control
--                      named NAME (the parameter's display name, as VST3 and LV2 control
--                      ports show it), else the LV2 patch property control of ID. VALUE
--                      is what that control takes: normalised for VST3, real for LV2.
--   show=ID|NAME       report this parameter's control after each step
--   channels=1|2       the track's channels (create; default 2)
--   strict=0|1         strict I/O (create; default 1, as Ardour's dialog makes tracks)
--   track=audio|midi   midi: a MIDI track whose instrument, "Suite Test Instrument",
--                      plays the tone in place of the generator (create)
--   signal=noise-region   in place of the generator, a region on the track holding its
--                      noise, bounced first (create): a signal Ardour's latency
--                      compensation aligns, as it does every region
--   tempo=BPM          the session's tempo (create)
--   start=SECONDS      where the rendered range starts (default 0)
--   preset=LABEL       load the plug-in's preset of this label through the host (create)
--   bypass=enable|deactivate   before rendering, bypass the plug-in as Ardour's bypass
--                      button does (enable: through the plug-in's own bypass control
--                      where it has one), or deactivate the processor
--
-- Lines starting with "check:" tell the caller what Ardour did; the script exits
-- non-zero when a step fails.

io.stdout:setvbuf ("line")

local mode, dir, name, format, plugin_id, render, seconds = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], tonumber (arg[7])
local options = { channels = "2", strict = "1", track = "audio", signal = "tone", start = "0" }
local settings, shown = {}, {}
for i = 8, #arg do
	local key, value = string.match (arg[i], "^(%w+)=(.*)$")
	assert (key, "bad option " .. arg[i])
	if key == "set" then
		local id, label, v = string.match (value, "^([^|]+)|([^|]+)|([^|]+)$")
		assert (id, "bad setting " .. value)
		settings[#settings + 1] = { id = id, label = label, value = tonumber (v) }
	elseif key == "show" then
		local id, label = string.match (value, "^([^|]+)|([^|]+)$")
		assert (id, "bad control " .. value)
		shown[#shown + 1] = { id = id, label = label }
	else
		options[key] = value
	end
end

local rate = 48000
local export_preset = "d4a2a5f1-5b1e-4c57-9a55-6f3f0c2e7a10" -- written by ardour_check.py
local track_name = "Tone"
local sources = { ["Suite Test Tone"] = true, ["Suite Test Instrument"] = true }

local function fail (message)
	print ("check: FAILED " .. message)
	io.stdout:flush ()
	os.exit (1)
end

local function start_engine ()
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	if not backend then fail ("no dummy backend") end
	backend:set_device_name ("Silence")
	backend:set_sample_rate (rate)
	if AudioEngine:start (false) ~= 0 then fail ("the engine did not start") end
end

-- The plug-in insert after the generator or the instrument.
local function plugin_insert (route)
	for i = 0, 16 do
		local processor = route:nth_plugin (i)
		if processor:isnil () then break end
		if not sources[processor:display_name ()] then return processor end
	end
	fail ("no plug-in on the track")
end

-- The control of a parameter, found as a user finds it: by the parameter's display
-- name (VST3 parameters, LV2 control ports), else, for a plug-in that keeps its
-- parameters as LV2 patch properties, by the property's URI ("<plug-in URI>:<id>").
local function find_control (processor, id, label)
	local automatable = processor:to_automatable ()
	local property = nil
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		if not control:isnil () then
			local n = control:name ()
			if n == label then return control end
			if format == "LV2" and n == "property-" .. plugin_id .. ":" .. id then property = control end
		end
	end
	return property
end

local function show_controls (processor, stage)
	for _, c in ipairs (shown) do
		local control = find_control (processor, c.id, c.label)
		if control then
			print (string.format ("check: control %s %s = %.9g as \"%s\"", stage, c.id, control:get_value (), control:name ()))
		else
			print (string.format ("check: control %s %s missing (no control \"%s\")", stage, c.id, c.label))
		end
	end
end

local function describe_mapping (insert)
	local audio = ARDOUR.DataType ("audio")
	local invalid = 4294967295
	print (string.format ("check: instances %d, plug-in inputs %d, outputs %d; track channels in %d, out %d",
		insert:get_count (), insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio (),
		insert:input_streams ():n_audio (), insert:output_streams ():n_audio ()))
	for instance = 0, insert:get_count () - 1 do
		local inputs, outputs = insert:input_map (instance), insert:output_map (instance)
		for pin = 0, insert:natural_input_streams ():n_audio () - 1 do
			local from = inputs:get (audio, pin)
			print (string.format ("check: instance %d input pin %d <- %s", instance, pin,
				from == invalid and "nothing" or ("track channel " .. from)))
		end
		for pin = 0, insert:natural_output_streams ():n_audio () - 1 do
			local to = outputs:get (audio, pin)
			print (string.format ("check: instance %d output pin %d -> %s", instance, pin,
				to == invalid and "nothing" or ("track channel " .. to)))
		end
	end
end

local function describe_latency (track, processor)
	print (string.format ("check: plug-in %s, %s; latency: plug-in %d, track %d samples",
		processor:active () and "active" or "deactivated",
		processor:to_insert ():enabled () and "enabled" or "bypassed",
		processor:signal_latency (), track:signal_latency ()))
end

local function export (session)
	local start = math.floor (tonumber (options.start) * rate + 0.5)
	local exporter = session:simple_export ()
	exporter:set_name (render:match ("([^/]+)%.wav$"))
	exporter:set_folder (render:match ("^(.*)/[^/]+$"))
	exporter:set_range (start, start + math.floor (seconds * rate))
	if not exporter:set_preset (export_preset) then fail ("no export preset") end
	if not exporter:check_outputs () then fail ("nothing to export") end
	if not exporter:run_export () then fail ("the export failed") end
	print ("check: rendered " .. render)
end

local function set_tempo (bpm)
	local map = Temporal.TempoMap.write_copy ()
	map:set_tempo (Temporal.Tempo (bpm, bpm, 4), Temporal.timepos_t (0))
	Temporal.TempoMap.update (map)
	print (string.format ("check: session tempo %g BPM",
		Temporal.TempoMap.read ():quarters_per_minute_at (Temporal.timepos_t (0))))
end

local function new_track (session)
	local strict = options.strict ~= "0"
	local tracks
	if options.track == "midi" then
		-- The instrument goes in afterwards (add_signal): Ardour 7.3 now and then fails to
		-- make a MIDI track that it has to build around an instrument ("Port already
		-- exists").
		tracks = session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
			ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), strict, ARDOUR.PluginInfo (), nil, nil, 1, track_name,
			ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	else
		-- A mono track's output is stereo, as Ardour's dialog makes it: the panner
		-- spreads the track's one channel to both sides of the master bus.
		tracks = session:new_audio_track (tonumber (options.channels), 2, nil, 1, track_name,
			ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	end
	if tracks:empty () then fail ("Ardour made no track") end
	local track = tracks:front ()
	track:set_strict_io (strict)
	print (string.format ("check: %s track, %d input channel(s), %d audio output(s), strict I/O %s", options.track,
		track:n_inputs ():n_total (), track:n_outputs ():n_audio (), track:strict_io () and "on" or "off"))
	return track
end

-- What the plug-in is given: the generator's tone, or a region of its noise.
local function add_signal (session, track)
	if options.track == "midi" then
		local instrument = ARDOUR.LuaAPI.new_luaproc (session, "Suite Test Instrument")
		if instrument:isnil () then fail ("no test instrument script") end
		if track:add_processor_by_index (instrument, 0, nil, true) ~= 0 then fail ("the track refused the instrument") end
		return 1
	end
	local tone = ARDOUR.LuaAPI.new_luaproc (session, "Suite Test Tone")
	if tone:isnil () then fail ("no test tone script") end
	track:add_processor_by_index (tone, 0, nil, true)
	if options.signal ~= "noise-region" then return 1 end

	ARDOUR.LuaAPI.set_processor_param (tone, 0, 1)
	local length = math.floor ((tonumber (options.start) + seconds + 0.5) * rate)
	local region = track:to_track ():bounce_range (0, length, ARDOUR.InterThreadInfo (), tone, true, "dry", false)
	if region:isnil () then fail ("could not bounce the noise") end
	for c = 0, track:n_inputs ():n_audio () - 1 do
		print ("check: dry source " .. region:source (c):to_filesource ():path ())
	end
	track:remove_processor (tone, nil, true)
	track:to_track ():playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
	return 0
end

-- Into every instance, as the insert's own load_preset (what the GUI calls) does: a
-- mono plug-in on a stereo track runs as two.
local function load_preset (processor, label)
	local insert = processor:to_insert ()
	local labels = {}
	for p in insert:plugin (0):get_info ():get_presets (false):iter () do labels[#labels + 1] = p.label end
	print ("check: presets " .. (#labels > 0 and table.concat (labels, ", ") or "none"))
	local loaded = true
	local began = ARDOUR.LuaAPI.monotonic_time ()
	for instance = 0, insert:get_count () - 1 do
		local plugin = insert:plugin (instance)
		local record = plugin:preset_by_label (label)
		if not record then fail ("no preset " .. label) end
		-- The caller times this out: Ardour may never come back from it.
		print (string.format ("check: loading preset %s (%s) into instance %d", label, record.uri, instance))
		loaded = plugin:load_preset (record) and loaded
	end
	print (string.format ("check: preset loaded (%s) in %.3f s", tostring (loaded),
		(ARDOUR.LuaAPI.monotonic_time () - began) / 1e6))
	local last = insert:plugin (0):last_preset ()
	print ("check: last preset " .. (last.valid and last.label or "none"))
end

local function bypass (track, processor)
	if options.bypass == "enable" then
		processor:to_insert ():enable (false)
	elseif options.bypass == "deactivate" then
		processor:deactivate ()
	elseif options.bypass then
		fail ("bad bypass " .. options.bypass)
	end
	-- Let the change and Ardour's latency update take effect.
	ARDOUR.LuaAPI.usleep (300000)
	describe_latency (track, processor)
end

start_engine ()

local session
if mode == "create" then
	session = create_session (dir, name, rate)
	if not session then fail ("could not create the session") end
	if options.tempo then set_tempo (tonumber (options.tempo)) end

	local track = new_track (session)
	local position = add_signal (session, track)

	local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local processor = ARDOUR.LuaAPI.new_plugin (session, plugin_id, kind, "")
	if processor:isnil () then fail ("Ardour does not know the plug-in " .. plugin_id) end
	if track:add_processor_by_index (processor, position, nil, true) ~= 0 then fail ("the track refused the plug-in") end

	describe_mapping (processor:to_insert ())
	-- What a user sees once the plug-in is in, after a few of the engine's cycles.
	ARDOUR.LuaAPI.usleep (300000)
	show_controls (processor, "inserted")

	for _, s in ipairs (settings) do
		local control = find_control (processor, s.id, s.label)
		if not control then fail ("no control for " .. s.id .. " (\"" .. s.label .. "\")") end
		control:set_value (s.value, PBD.GroupControlDisposition.NoGroup)
	end
	if #settings > 0 then
		-- Let the changes reach the plug-in in the engine's own cycles.
		ARDOUR.LuaAPI.usleep (300000)
		show_controls (processor, "set")
	end

	if options.preset then
		load_preset (processor, options.preset)
		ARDOUR.LuaAPI.usleep (300000)
		show_controls (processor, "preset")
	end
	describe_latency (track, processor)
else
	session = load_session (dir, name)
	if not session then fail ("could not load the session") end
	local track = session:route_by_name (track_name)
	if track:isnil () then fail ("no track " .. track_name) end
	local processor = plugin_insert (track)
	describe_mapping (processor:to_insert ())
	ARDOUR.LuaAPI.usleep (300000)
	show_controls (processor, "reopened")
end

local track = session:route_by_name (track_name)
if options.bypass then bypass (track, plugin_insert (track)) end

-- Saved before the export: Ardour 7.3's export can leave its heap corrupt, which
-- shows at the next allocation or at teardown (the caller runs such a case again).
if mode == "create" then
	if session:save_state ("", false, false, false, false, false) ~= 0 then fail ("could not save") end
	print ("check: saved")
end

if render ~= "-" then
	print ("check: exporting")
	export (session)
end

print ("check: done")
io.stdout:flush ()
