-- A GUI menu whose settings are saved: a sound switch and a volume slider,
-- kept in settings.kvs between runs (keyval), and Quit. The GUI's default
-- skin (gui.png, nova.bft and nova.png) sits beside the scripts.
local quit = false
local SOUND, VOLUME = vec2(40, 90), vec2(40, 150)

local menu = {}

function menu.update() return not quit and not key.down("escape") end

function menu.render()
  gui.label(vec2(40, 30), "Settings")
  local sound_on = gui.switch(SOUND, "Sound")
  gui.label(vec2(40, 130), "Volume")
  local volume = gui.slider(VOLUME)
  if gui.button(vec2(40, 200), "Quit") then quit = true end
  -- keyval writes only what changed, and saves by itself now and then.
  keyval.set("sound", sound_on)
  keyval.set("volume", volume)
  return true
end

function game_init()
  video.init(400, 260, "Menu")
  video.clear_color(rgba(0.12, 0.14, 0.2, 1))
  keyval.init("settings.kvs")
  gui.init(gui.default_style(""))
  -- Widgets are known by their kind and place: set their state from the
  -- saved settings before they are first drawn.
  gui.switch_set_state(SOUND, keyval.get("sound", true))
  gui.slider_set_state(VOLUME, keyval.get("volume", 0.8))
  states.register("menu", menu)
  states.push("menu")
end

function game_close()
  gui.close()
  keyval.close()                             -- saves what changed
  video.close()
end
