-- Sound on or off, the volume and the language.
local audio = require("audio")
local game = require("game")
local look = require("look")
local menu = require("menu")
local settings = require("settings")
local world = require("world")
local T = require("text")

local options = {}
local frames = 0
local choices = menu.new({{id = "sound"}, {id = "volume"}, {id = "lang"}, {id = "back", label = "Back"}}, 250)

local function next_language()
  local langs = settings.languages()
  for i, l in ipairs(langs) do
    if l == settings.lang then return langs[i % #langs + 1] end
  end
  return langs[1]
end

local function changed()
  audio.apply()
  settings.save()
  log.info("demo: options: " .. settings.describe())
end

local function set_volume(v)
  settings.volume = math.max(0, math.min(1, v))
  changed()
end

local function set_sound(on)
  settings.sound = on
  changed()
end

local function set_language(lang)
  settings.select_language(lang)
  changed()
end

function options.enter()
  frames = 0
end

-- The autoplay tries every setting, then goes back.
local autoplay_steps = {
  [20] = function() set_sound(false) end,
  [35] = function() set_volume(0.5) end,
  [50] = function() set_language(next_language()) end,
  [65] = function() set_sound(true) end,
  [80] = function() return "back" end,
}

function options.update()
  if not game.keep_running() then return false end
  frames = frames + 1
  local pick = choices:update()
  if game.autoplay and autoplay_steps[frames] then pick = autoplay_steps[frames]() end
  if choices.items[choices.cursor].id == "volume" then
    if key.down(key._left) then set_volume(settings.volume - 0.1) end
    if key.down(key._right) then set_volume(settings.volume + 0.1) end
  end
  if pick == "sound" then
    set_sound(not settings.sound)
  elseif pick == "volume" then
    set_volume(settings.volume >= 1 and 0 or settings.volume + 0.1)
  elseif pick == "lang" then
    set_language(next_language())
  elseif pick == "back" then
    states.transition_len = 0.4
    states.pop()
  end
  return true
end

function options.render(t)
  local oy = game.slide(t)
  world.draw_space(time.s() * 40, oy, time.s())
  sprsheet.draw(look.spr.vignette, look.L_VIGNETTE, rect(0, 0, look.W, look.H))
  video.draw_text_centered(look.title, look.L_TEXT, T("OPTIONS"), vec2(look.W / 2, 150 + oy), rgba(1, 1, 1, 1))
  choices.items[1].text = T("Sound") .. ": " .. T(settings.sound and "on" or "off")
  choices.items[2].text = string.format("%s: %d%%", T("Volume"), settings.volume * 100 + 0.5)
  choices.items[3].text = T("Language") .. ": " .. settings.language_name()
  choices:render(oy)
  return true
end

return options
