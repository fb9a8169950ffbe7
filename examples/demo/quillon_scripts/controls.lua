-- What the player does this frame, read from the keyboard once a frame
-- (game.keep_running calls controls.read); the scenes look at these fields,
-- never at the keys. The menus' gui buttons answer the mouse themselves.
-- Whatever replaces controls.read plays the game in the player's place.
local controls = {
  steer = vec2(0, 0),  -- the ship's direction, held: arrow keys
  -- Went down this frame:
  up = false, down = false, left = false, right = false,  -- arrow keys: menu cursor, volume
  confirm = false,     -- Z: picks in menus
  pause = false,       -- P: pauses and goes on
  quit = false,        -- Escape: ends the game
}

function controls.read()
  local dir = vec2(0, 0)
  if key.pressed(key._left) then dir.x = dir.x - 1 end
  if key.pressed(key._right) then dir.x = dir.x + 1 end
  if key.pressed(key._up) then dir.y = dir.y - 1 end
  if key.pressed(key._down) then dir.y = dir.y + 1 end
  controls.steer = dir
  controls.up, controls.down = key.down(key._up), key.down(key._down)
  controls.left, controls.right = key.down(key._left), key.down(key._right)
  controls.confirm = key.down(key.a)
  controls.pause = key.down(key.pause)
  controls.quit = key.down(key.quit)
end

return controls
