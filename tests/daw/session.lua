-- One step of the DAW run, in Ardour's headless Lua session tool (ardour7-lua), on its dummy
-- audio backend. The driver script (daw_check.sh) sets the environment:
--   VORLAN_DAW_STEP     create | dry | cases | reload
--   VORLAN_DAW_SESSION  the session folder; the session has the folder's name
--   VORLAN_DAW_EXPORTS  where each export gets a folder of its own
--   VORLAN_DAW_FORMAT   LV2 | VST3, and VORLAN_DAW_PLUGIN, the plug-in's URI or name
--   VORLAN_DAW_PRESET   the export preset's id (32-bit float WAV at the session rate, no dither)
--   VORLAN_DAW_START, VORLAN_DAW_LENGTH  where the region is on the timeline and how long, in
--                       samples: every export covers it exactly
-- Says "step done: <step>" when every part of the step has succeeded, before the session closes.

local function env(name)
    local value = os.getenv(name)
    assert(value and value ~= "", name .. " is not set")
    return value
end

-- Each line is flushed at once: the driver reads them from a file, and must have them even if
-- Ardour were to die later in its teardown.
local function say(line)
    io.stdout:write(line, "\n")
    io.stdout:flush()
end

local step = env("VORLAN_DAW_STEP")
local folder = env("VORLAN_DAW_SESSION")
local name = folder:match("([^/]+)/*$")
local rate = 48000
local track_name = "signal"

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")

if step == "create" then
    assert(create_session(folder, name, rate), "could not create the session")
    local tracks = Session:new_audio_track(2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true)
    assert(tracks:size() == 1, "could not create the track")
    local track = tracks:front()
    -- Nothing from the (dummy) inputs; outputs to the master now, not by the background
    -- auto-connection, which may not have run by the time of an export.
    track:input():disconnect_all(nil)
    track:output():disconnect_all(nil)
    local master = Session:master_out()
    for c = 0, 1 do
        assert(track:output():audio(c):connect(master:input():audio(c):name()) == 0, "could not connect the track")
    end
    Session:save_state("", false, false, false, false, false)
    say("step done: " .. step)
    Session:close()
    return
end

assert(load_session(folder, name), "could not load the session")
local track = Session:route_by_name(track_name)
assert(track and not track:isnil(), "no track named " .. track_name)
local exports = env("VORLAN_DAW_EXPORTS")
local preset = env("VORLAN_DAW_PRESET")
local start = tonumber(env("VORLAN_DAW_START"))
local length = tonumber(env("VORLAN_DAW_LENGTH"))
local format = env("VORLAN_DAW_FORMAT")
local plugin_type = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2

-- The whole region, as a 32-bit float WAV in a folder named after the case.
local function export(case)
    local e = Session:simple_export()
    assert(e:set_preset(preset), "no export preset " .. preset)
    e:set_folder(exports .. "/" .. case)
    e:set_range(start, start + length)
    assert(e:check_outputs(), "nothing to export")
    assert(e:run_export(), "export failed: " .. case)
    say("exported: " .. case)
end

-- The plug-in: the only one on the track.
local function our_plugin()
    local proc = track:nth_plugin(0)
    assert(not proc:isnil(), "the plug-in is not on the track")
    return proc
end

-- The shift control: an LV2 property (-12..12) or a VST3 parameter (normalised 0..1); values
-- are given in semitones and mapped onto the control's own range, which is linear in both.
local function shift_control(proc)
    local automatable = proc:to_automatable()
    for p in automatable:all_automatable_params():iter() do
        local ac = automatable:automation_control(p, false)
        local label = ac:name()
        if label == "property-" .. env("VORLAN_DAW_PLUGIN") .. ":SHIFT" or label == "Shift Amount" then
            return ac
        end
    end
    error("no shift control on the plug-in")
end

local function control_value(ac, semitones)
    return ac:lower() + (semitones + 12) / 24 * (ac:upper() - ac:lower())
end

local function semitones_of(ac)
    return (ac:get_value() - ac:lower()) / (ac:upper() - ac:lower()) * 24 - 12
end

local function set_shift(ac, semitones)
    ac:set_value(control_value(ac, semitones), PBD.GroupControlDisposition.NoGroup)
end

if step == "dry" then
    -- The track as it is, then the plug-in put on it. The session is saved and loaded again
    -- before anything goes through the plug-in: Ardour works out the session's latency when it
    -- loads, while after an insert it does so in its event loop, which does not run while a
    -- headless script does (an export would then pre-roll too little and start silent).
    export("dry")
    local proc = ARDOUR.LuaAPI.new_plugin(Session, env("VORLAN_DAW_PLUGIN"), plugin_type, "")
    assert(not proc:isnil(), "Ardour cannot load the plug-in")
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "could not add the plug-in")
    Session:save_state("", false, false, false, false, false)
elseif step == "cases" then
    local proc = our_plugin()
    local ac = shift_control(proc)
    say(string.format("plug-in latency: %d samples", proc:signal_latency()))

    set_shift(ac, 0)
    export("shift0")

    set_shift(ac, 7)
    export("shift7")
    -- The same session again, after a locate back to the start.
    Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    export("shift7_again")

    proc:to_insert():enable(false)
    export("bypass")
    proc:to_insert():enable(true)

    local list = ac:alist()
    list:add(Temporal.timepos_t(start), control_value(ac, -12), false, true)
    list:add(Temporal.timepos_t(start + length), control_value(ac, 12), false, true)
    ac:set_automation_state(ARDOUR.AutoState.Play)
    export("sweep")
    ac:set_automation_state(ARDOUR.AutoState.Off)
    list:clear_list()

    -- A value reaches the plug-in as it processes: the export does that before the save.
    set_shift(ac, -5)
    export("saved")
    Session:save_state("", false, false, false, false, false)
elseif step == "reload" then
    -- Ardour 7.3 keeps no LV2 property values in the session (its control reads 0 here); the
    -- plug-in's own state brings the shift back, which the export shows.
    local ac = shift_control(our_plugin())
    say(string.format("shift control after reload: %.2f", semitones_of(ac)))
    export("reloaded")
else
    error("unknown step " .. step)
end

say("step done: " .. step)
Session:close()
