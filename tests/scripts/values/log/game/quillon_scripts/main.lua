log.info("loading 100% of %s levels")
log.warning("low memory: %d%%")
log.info(42)
local ok, err = pcall(log.info)
print(err)
if argv[2] == "fatal" then
  log.error("save file broken at 50%")
  print("after log.error")
end
function game_close() print("game_close") end
