-- Drives Ardour headless (ardour7-lua, the dummy audio backend) for ardour_check.py.
--
--   ardour7-lua session.lua create DIR NAME FORMAT PLUGIN RENDER SECONDS [ID=VALUE:NORMALISED ...]
--       A new session with one stereo audio track, made as Ardour's "Add Track" dialog
--       makes it (strict I/O), holding the "Suite Test Tone" generator and then the
--       plug-in (FORMAT "LV2" with PLUGIN its URI, or "VST3" with PLUGIN its name).
--       The parameters are set as a user sets them: an LV2 parameter (a patch
--       property) through its property control, by its real value; a VST3 parameter
--       through its control, by its normalised value. The session range is rendered
--       to RENDER (32-bit float WAV), then the session is saved.
--   ardour7-lua session.lua reopen DIR NAME FORMAT PLUGIN RENDER SECONDS [ID=VALUE:NORMALISED ...]
--       Loads the saved session and renders it again; the parameters are only
--       reported, as the host shows them.
--
-- Lines starting with "check:" tell the caller what Ardour did; the script exits
-- non-zero when a step fails.

io.stdout:setvbuf ("line")

local mode, dir, name, format, plugin_id, render, seconds = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], tonumber (arg[7])
local settings = {}
for i = 8, #arg do
	local id, value, normalised = string.match (arg[i], "^([^=]+)=([^:]+):(.+)$")
	assert (id, "bad setting " .. arg[i])
	settings[#settings + 1] = { id = id, value = tonumber (value), normalised = tonumber (normalised) }
end

local rate = 48000
local export_preset = "d4a2a5f1-5b1e-4c57-9a55-6f3f0c2e7a10" -- written by ardour_check.py
local track_name = "Tone"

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

-- The plug-in insert after the generator.
local function plugin_insert (route)
	for i = 0, 16 do
		local processor = route:nth_plugin (i)
		if processor:isnil () then break end
		if processor:display_name () ~= "Suite Test Tone" then return processor end
	end
	fail ("no plug-in on the track")
end

-- The control of the parameter with this id: LV2 patch properties are controls
-- named after the property's URI ("<plug-in URI>:<id>"); a VST3 parameter's control
-- is found by the parameter's name, which the caller gives as the id's label.
local function find_control (processor, id)
	local automatable = processor:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		if not control:isnil () then
			local n = control:name ()
			if format == "LV2" and n == "property-" .. plugin_id .. ":" .. id then return control, false end
			if format == "VST3" and n == id then return control, true end
		end
	end
	fail ("no control for " .. id)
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

local function export (session)
	local exporter = session:simple_export ()
	exporter:set_name (render:match ("([^/]+)%.wav$"))
	exporter:set_folder (render:match ("^(.*)/[^/]+$"))
	exporter:set_range (0, math.floor (seconds * rate))
	if not exporter:set_preset (export_preset) then fail ("no export preset") end
	if not exporter:check_outputs () then fail ("nothing to export") end
	if not exporter:run_export () then fail ("the export failed") end
	print ("check: rendered " .. render)
end

start_engine ()

local session
if mode == "create" then
	session = create_session (dir, name, rate)
	if not session then fail ("could not create the session") end

	local track = session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false):front ()
	track:set_strict_io (true)

	local tone = ARDOUR.LuaAPI.new_luaproc (session, "Suite Test Tone")
	if tone:isnil () then fail ("no test tone script") end
	track:add_processor_by_index (tone, 0, nil, true)

	local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local processor = ARDOUR.LuaAPI.new_plugin (session, plugin_id, kind, "")
	if processor:isnil () then fail ("Ardour does not know the plug-in " .. plugin_id) end
	if track:add_processor_by_index (processor, 1, nil, true) ~= 0 then fail ("the track refused the plug-in") end

	describe_mapping (processor:to_insert ())

	for _, s in ipairs (settings) do
		local control, normalised = find_control (processor, s.id)
		control:set_value (normalised and s.normalised or s.value, PBD.GroupControlDisposition.NoGroup)
	end
	-- Let the changes reach the plug-in in the engine's own cycles.
	ARDOUR.LuaAPI.usleep (300000)
else
	session = load_session (dir, name)
	if not session then fail ("could not load the session") end
	local track = session:route_by_name (track_name)
	if track:isnil () then fail ("no track " .. track_name) end
	describe_mapping (plugin_insert (track):to_insert ())
	ARDOUR.LuaAPI.usleep (300000)
end

local track = session:route_by_name (track_name)
local processor = plugin_insert (track)
for _, s in ipairs (settings) do
	local control, normalised = find_control (processor, s.id)
	print (string.format ("check: Ardour shows %s = %g (set %g)", s.id, control:get_value (),
		normalised and s.normalised or s.value))
end

-- Saved before the export: Ardour 7.3's export can leave its heap corrupt, which
-- shows at the next allocation or at teardown (the caller runs such a case again).
if mode == "create" then
	if session:save_state ("", false, false, false, false, false) ~= 0 then fail ("could not save") end
	print ("check: saved")
end

print ("check: exporting")
export (session)

print ("check: done")
io.stdout:flush ()
