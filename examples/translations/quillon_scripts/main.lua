-- Translations: every text goes through loc.str, so the game shows it in the
-- chosen language. L cycles English, French and German. At the end the
-- game adds the texts it asked for to base.loc, for translators.
-- Escape quits.
local LANGUAGES = {"base", "lang/fr.loc", "lang/de.loc"}
local chosen = 1
local sans

local function choose(i)
  chosen = i
  loc.select(LANGUAGES[i])                 -- "base": the game's own texts
  log.info("translations example: " .. loc.str("Hello, traveller"))
end

local page = {}

function page.update()
  if key.down("escape") then return false end
  if key.down("l") then choose(chosen % #LANGUAGES + 1) end
  return true
end

function page.render()
  local white = rgba(1, 1, 1, 1)
  video.draw_text_centered(sans, 0, loc.str("Hello, traveller"), vec2(200, 50), 2, white)
  video.draw_text_centered(sans, 0, string.format(loc.str("Gems: %d"), 12), vec2(200, 100), white)
  video.draw_text_centered(sans, 0, loc.str("Press L to change the language"), vec2(200, 150), white)
  return true
end

function game_init()
  video.init(400, 200, "Translations")
  video.clear_color(rgba(0.15, 0.1, 0.12, 1))
  sans = font.load("fonts/dejavu_sans_16.bft")
  loc.init("")                             -- record every text asked for
  for i, path in ipairs(LANGUAGES) do
    for _, a in ipairs(argv) do
      if a == path then choose(i) end
    end
  end
  states.register("page", page)
  states.push("page")
end

function game_close()
  loc.close()                              -- writes base.loc
  font.free(sans)
  video.close()
end
