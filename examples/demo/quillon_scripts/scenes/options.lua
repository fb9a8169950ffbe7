-- Sound on or off (a gui switch), the volume (a gui slider) and the
-- language (a gui button), kept in keyval by settings.lua. The keyboard
-- works too: Up and Down choose a row, Z switches or picks, Left and Right
-- set the volume.
local audio = require("audio")
local controls = require("controls")
local game = require("game")
local look = require("look")
local settings = require("settings")
local ui = require("ui")
local world = require("world")
local T = require("text")

local W = look.W
local options = {}
local cursor = 1
local ROWS = {"sound", "volume", "lang", "back"}
local ROW_Y = {sound = 230, volume = 300, lang = 350, back = 400}
local dragged = false  -- the slider moved: saved when the options close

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

local function back()
  states.transition_len = 0.4
  states.pop()
end

local function pick(row)
  if row == "sound" then
    set_sound(not settings.sound)
  elseif row == "volume" then
    set_volume(settings.volume >= 1 and 0 or settings.volume + 0.1)
  elseif row == "lang" then
    set_language(next_language())
  elseif row == "back" then
    back()
  end
end

function options.leave()
  if dragged then changed() end
  dragged = false
end

function options.update()
  if not game.keep_running() then return false end
  if controls.up then cursor = (cursor - 2) % #ROWS + 1 end
  if controls.down then cursor = cursor % #ROWS + 1 end
  if ROWS[cursor] == "volume" then
    if controls.left then set_volume(settings.volume - 0.1) end
    if controls.right then set_volume(settings.volume + 0.1) end
  end
  if controls.confirm then pick(ROWS[cursor]) end
  return true
end

function options.render(t)
  local oy = game.slide(t)
  world.draw_space(time.s() * 40, oy, time.s(), look.L_BACKDROP)
  sprsheet.draw(look.spr.vignette, look.L_VIGNETTE, rect(0, 0, W, look.H))
  video.draw_text_centered(look.title, look.L_TEXT, T("OPTIONS"), vec2(W / 2, 150 + oy), rgba(1, 1, 1, 1))

  local x = (W - ui.BUTTON_W) / 2
  local sound_text = T("Sound") .. ": " .. T(settings.sound and "on" or "off")
  if ui.switch(vec2(x, ROW_Y.sound), sound_text, settings.sound, oy) ~= settings.sound then
    set_sound(not settings.sound)
  end
  video.draw_text_centered(look.font, look.L_TEXT, string.format("%s: %d%%", T("Volume"), settings.volume * 100 + 0.5),
                           vec2(W / 2, ROW_Y.volume - 14 + oy), rgba(0.8, 0.85, 1, 1))
  local v = ui.slider(vec2((W - ui.SLIDER_W) / 2, ROW_Y.volume), settings.volume, oy)
  if math.abs(v - settings.volume) > 0.001 then
    settings.volume = math.max(0, math.min(1, v))
    audio.apply()
    dragged = true
  end
  if ui.button(vec2(x, ROW_Y.lang), T("Language") .. ": " .. settings.language_name(), oy) then
    set_language(next_language())
  end
  if ui.button(vec2(x, ROW_Y.back), T("Back"), oy) then back() end

  local y = ROW_Y[ROWS[cursor]] + oy + 10
  local left = ROWS[cursor] == "volume" and (W - ui.SLIDER_W) / 2 or x
  sprsheet.draw_centered(look.spr.gem, look.L_TEXT, vec2(left - 16, y), 0, 1.2)
  sprsheet.draw_centered(look.spr.gem, look.L_TEXT, vec2(W - left + 16, y), 0, 1.2)
  return true
end

return options
