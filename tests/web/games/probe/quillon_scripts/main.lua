-- The browser tests' probe: a small game laid over a copy of the template
-- (its font) by scripts/web-test.sh. It writes what it receives to the log
-- ("probe: ..." lines, on the page's console) and draws the last of it.
-- Arguments choose what else it does:
--   -keyval         reads the key "visits" of probe.kvs, writes it back + 1
--   -http URL       http.get URL, then http.post URL with a body
--   -sound FILE     plays FILE (loaded as a sample) once a second
--   -error          raises a script error in its third frame
--   -ownloop N      first runs N frames of its own loop around video.present
--   -sprites N      draws N sprites a frame, in one layer; says "frame 30"

local W, H = 640, 360
local opts = {}
for i, a in ipairs(argv) do
  if a:sub(1, 1) == "-" then opts[a:sub(2)] = argv[i + 1] or true end
end

local sans, star
local last = "nothing yet"
local frames = 0
local sample

local function got(text)
  last = text
  log.info("probe: " .. text)
end

local probe = {}

function probe.update()
  frames = frames + 1
  if opts.error and frames == 3 then error("probe: the error asked for") end
  if opts.sprites and frames == 30 then got("frame 30") end
  if sample and frames % 60 == 1 then
    sound.play(sample, false)
    got("sound played")
  end
  return true
end

function probe.render()
  for i = 1, tonumber(opts.sprites or 0) do
    video.draw_rect(star, 0, vec2(i % W, i % H))
  end
  video.draw_text(sans, 1, last, vec2(16, 16), rgba(1, 1, 1, 1))
  return true
end

function probe.keypressed(name) got("key " .. tostring(name)) end
function probe.textinput(text) got("text " .. text) end
function probe.mousepressed(x, y, button)
  got(string.format("click %d %d %s", math.floor(x + 0.5), math.floor(y + 0.5), tostring(button)))
end

function game_init()
  video.init(W, H, "probe")
  video.clear_color(rgba(0.1, 0.1, 0.1, 1))
  sans = font.load("fonts/dejavu_sans_16.bft")
  star = tex.load("sprites/star.png")
  states.register("probe", probe)
  states.push("probe")
  if opts.keyval then
    keyval.init("probe.kvs")
    local visits = keyval.get("visits", 0) + 1
    keyval.set("visits", visits)
    keyval.flush()
    got("visits " .. visits)
  end
  if type(opts.http) == "string" then
    http.get(opts.http .. "?from=get", function(code, body) got("get " .. code .. " " .. body) end)
    http.post(opts.http, "hello", "text/plain", function(code, body) got("post " .. code .. " " .. body) end)
  end
  if type(opts.sound) == "string" then
    sound.init()
    sample = sound.load_sample(opts.sound)
  end
  if type(opts.ownloop) == "string" then
    for i = 1, tonumber(opts.ownloop) do
      video.draw_text(sans, 1, "own loop " .. i, vec2(16, 16), rgba(1, 1, 1, 1))
      if not video.present() then break end
      if i % 30 == 0 then got("own loop frame " .. i) end
    end
  end
  got("started")
end

function game_close()
  if sample then sound.free(sample) sound.close() end
  if opts.keyval then keyval.close() end
  tex.free(star)
  font.free(sans)
  video.close()
end
