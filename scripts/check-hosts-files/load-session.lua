-- Run by scripts/check-hosts in Ardour's ardour7-lua: loads the session
-- save-during-install.lua saved (Ardour writes back its saved value of every
-- parameter, "Update All" pressed included, then the hub's chunk), lets the
-- hub run until its start-up check took the catalogue and five seconds more,
-- and closes it. What started meanwhile is for scripts/check-hosts to judge.
local folder = os.getenv("CHECK_SESSION")
local hubLog = os.getenv("CHECK_HUB_LOG")

local function count(path, text)
  local file = io.open(path, "r")
  if file == nil then return 0 end
  local found = 0
  for line in file:lines() do
    if string.find(line, text, 1, true) then found = found + 1 end
  end
  file:close()
  return found
end

local before = count(hubLog, "manifest OK")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(folder, "check"), "the session did not load")
for _ = 1, 600 do
  if count(hubLog, "manifest OK") > before then break end
  ARDOUR.LuaAPI.usleep(100000)
end
ARDOUR.LuaAPI.usleep(5000000)
close_session()
print("check: loaded, ran and closed")
