-- Every engine function called thousands of times with arguments drawn at
-- random from a pool of odd values and live handles of every kind, results
-- fed back into the pool. Each call may raise a script error; none may
-- crash, hang or end the game. Functions that end the game by design on a
-- bad argument (a missing file, an unknown state or sprite name), that
-- reach the network or the player's files, or that end the process, are
-- left out: their errors have cases of their own.
local LEFT_OUT = {
  -- a missing file or an unknown name is a fatal error
  "anim.init", "anim.new", "anim.draw", "file.read", "font.load", "font.load_ttf", "gui.default_style",
  "keyval.init", "keyval.set", "loc.init", "loc.select", "mfx.init", "mml.read",
  "particles.init", "particles.spawn", "sound.load_sample", "sound.load_stream",
  "sprsheet.init", "sprsheet.get", "sprsheet.get_anim", "sprsheet.get_handle", "sprsheet.anim_frames",
  "sprsheet.draw", "sprsheet.draw_centered", "sprsheet.draw_anim", "sprsheet.draw_anim_centered",
  "states.push", "states.replace", "states.load", "states.save", "tex.load", "tilemap.load",
  "log.error",
  -- the player's files, the network, the process
  "file.write", "os.remove", "os.move", "os.open", "http.get", "http.post", "http.configure",
  -- a fullscreen window of a random size may be refused by the display
  "video.init", "video.init_ex", "video.init_exr",
}
local ENGINE_TABLES = {
  "acceleration", "anim", "cdobj", "char", "coldet", "file", "font", "gui", "key", "keyval", "loc",
  "log", "mfx", "mml", "mouse", "orientation", "pad", "particles", "rand", "runstate", "sound", "sprsheet",
  "states", "tex", "tilemap", "time", "touch", "video", "os",
}
local ENGINE_GLOBALS = {
  "clamp", "dot", "hash", "height", "hsva", "length", "length_sq", "lerp", "normalize", "rect",
  "rect_circle_collision", "rect_point_collision", "rect_raycast", "rect_rect_collision",
  "rect_rect_sweep", "rect_tri_collision", "rgba", "rotate", "segment_intersect", "segment_to_point",
  "smoothstep", "to_hsva", "to_rgba", "vec2", "width",
}
local STANDARD_OS = {clock = 1, date = 1, difftime = 1, execute = 1, exit = 1, getenv = 1,
                     setlocale = 1, time = 1, tmpname = 1, rename = 1}

local skip = {}
for _, name in ipairs(LEFT_OUT) do skip[name] = true end
local names = {}
for _, t in ipairs(ENGINE_TABLES) do
  for k, v in pairs(_G[t]) do
    local name = t .. "." .. k
    if type(v) == "function" and not skip[name] and not (t == "os" and STANDARD_OS[k]) then
      names[#names + 1] = name
    end
  end
end
for _, name in ipairs(ENGINE_GLOBALS) do names[#names + 1] = name end
table.sort(names)
local fns = {}
for i, name in ipairs(names) do
  local t, k = name:match("^(%w+)%.(.+)$")
  fns[i] = t and _G[t][k] or _G[name]
end

video.init(64, 64, "hostile calls")
sound.init()
local map = tilemap.load("map.btm")
particles.init("", 3)
local style = gui.default_style("")
gui.init(style)
sprsheet.init("sheet.mml")
anim.init("anims.mml")
local world = coldet.init(32)
local freed_tex = tex.load("small.png")
tex.free(freed_tex)
local pool = {
  false, 0, -1, 1.5, 2^31, 2^53, -2^63, 1/0, -1/0, 0/0, -0.0, 255, 4294967296, 3, 15, 16,
  "", "x", "1e9", "a\0b", string.rep("a", 300), "crate", "hero_run", "hero", "dot", "run", "quad.png",
  {}, {x = 1, y = "q"}, {1, 2, 3}, {{}, {}}, vec2(1, 2), vec2(0/0, 1), rect(0, 0, 10, 10), rect(5, 5, 1, 1),
  rgba(1, 1, 1, 1), true, function() error("from a callback") end, function() return 1 end,
  coroutine.create(function() end), newproxy(),
  tex.load("quad.png"), freed_tex, font.load("f.bft"), style.texture, style.font, style, map,
  world, coldet.new_circle(world, vec2(5, 5), 3), coldet.new_aabb(world, rect(0, 0, 4, 4)),
  anim.new("hero"), sprsheet.get("crate"), sprsheet.get_handle("crate"),
  sound.load_sample("s.wav"), sound.load_stream("s.ogg"), sound.play(sound.load_sample("s.wav")),
}
local size = #pool

local calls, failed = 0, 0
for seed = 1, 3 do
  math.randomseed(seed)
  for _ = 1, 3000 do
    local args, count = {}, math.random(0, 6)
    for j = 1, count do args[j] = pool[math.random(1, size)] end
    local ok, result = pcall(fns[math.random(1, #fns)], unpack(args, 1, count))
    calls = calls + 1
    if not ok then
      failed = failed + 1
    elseif result ~= nil and math.random() < 0.3 then
      pool[math.random(1, size)] = result
    end
  end
end
print(string.format("%d functions, %d calls, %d raised", #fns, calls, failed))
os.exit(0)
