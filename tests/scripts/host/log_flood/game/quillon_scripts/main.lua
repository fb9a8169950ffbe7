-- A state that warns every frame, the same two warnings, for 150 frames.
local frames = 0
states.register("menu", {
  update = function()
    frames = frames + 1
    log.warning("Can't find the menu font")
    if frames % 50 == 0 then log.warning("Skipping sound") end
    return frames < 150
  end,
})
states.push("menu")
