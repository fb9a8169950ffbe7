-- Start-up order: the main chunk, then game_init, then game_close.
print("main chunk")
function game_init() print("game_init") end
function game_close() print("game_close") end
