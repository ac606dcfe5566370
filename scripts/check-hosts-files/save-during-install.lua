-- Run by scripts/check-hosts in Ardour's ardour7-lua: a new session with the
-- hub on its master bus; once the hub's check took the catalogue, the terms
-- are accepted and "Update All" pressed, and the session is saved while the
-- install waits for its first package (the server holds every download).
-- CHECK_SESSION: the session's folder; CHECK_HUB_LOG: the hub's log;
-- CHECK_REQUESTS: the server's request log.
local folder = os.getenv("CHECK_SESSION")
local hubLog = os.getenv("CHECK_HUB_LOG")
local requests = os.getenv("CHECK_REQUESTS")
local kUpdateAll, kAccept = 5, 9  -- the hub's parameter numbers

local function holds(path, text)
  local file = io.open(path, "r")
  if file == nil then return false end
  local all = file:read("a")
  file:close()
  return string.find(all, text, 1, true) ~= nil
end

local function waitFor(path, text, seconds)
  for _ = 1, seconds * 10 do
    if holds(path, text) then return true end
    ARDOUR.LuaAPI.usleep(100000)
  end
  return false
end

AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(folder, "check", 48000), "no session made")
local hub = ARDOUR.LuaAPI.new_plugin(Session, "Vesk Hub", ARDOUR.PluginType.LXVST, "")
assert(not hub:isnil(), "Ardour does not know the hub")
assert(Session:master_out():add_processor_by_index(hub, 0, nil, true) == 0, "the hub was not added")
assert(waitFor(hubLog, "manifest OK", 60), "the hub did not take the catalogue")
ARDOUR.LuaAPI.set_processor_param(hub, kAccept, 1)
assert(waitFor(hubLog, "licence acceptee", 30), "the terms were not accepted")
ARDOUR.LuaAPI.set_processor_param(hub, kUpdateAll, 1)
assert(waitFor(requests, "/packages/", 30), "\"Update All\" asked for no package")
print("check: saving while the install waits; Update All reads " ..
      ARDOUR.LuaAPI.get_processor_param(hub, kUpdateAll))
assert(Session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
close_session()
print("check: saved")
