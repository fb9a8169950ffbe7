-- The demo game: a crate slides towards a wall, stops against it, and fades
-- from red to blue while doing so. Everything it does goes to trevan.log.

local wall = rect(100, 0, 120, 200)
local crate = rect(0, 80, 20, 100)
local speed = vec2(30, 0)
local start_colour, end_colour = rgba(1, 0, 0), rgba(0, 0, 1)

log.info("demo: wall " .. tostring(wall) .. ", crate " .. tostring(crate))
log.info("demo: crate speed " .. tostring(speed) .. " (" .. length(speed) .. " units per step)")

local function step(n)
  local travel = rect_rect_sweep(wall, crate, speed)
  crate = rect(crate.l + travel.x, crate.t + travel.y, crate.r + travel.x, crate.b + travel.y)
  local t = clamp(0, 1, crate.l / (wall.l - width(crate)))
  local colour = lerp(start_colour, end_colour, smoothstep(0, 1, t))
  log.info(string.format("demo: step %d moved %s, crate %s, colour %s", n,
    tostring(travel), tostring(crate), tostring(colour)))
  return length_sq(travel) > 0
end

function game_init()
  log.info("demo: game_init")
  local n = 1
  while step(n) do n = n + 1 end
  log.info("demo: the crate rests against the wall: " ..
    tostring(rect_rect_collision(crate, wall)) .. " after " .. n .. " steps")

  rand.seed(hash("trevan"))
  local dice = {}
  for i = 1, 5 do dice[i] = rand.int(1, 7) end
  log.info("demo: seeded with hash('trevan') = " .. hash("trevan") ..
    ", five dice: " .. table.concat(dice, " "))
  log.info("demo: orange as hsva " .. tostring(to_hsva(rgba(0.5, 0.25, 0, 1))))
end

function game_close()
  log.info("demo: game_close")
end
