-- The player's settings and best scores, kept in a keyval store, and the
-- language the texts are shown in (loc).
local settings = {
  path = "starharvest.kvs",  -- the keyval store
  sound = true,
  volume = 0.8,
  lang = "en",
  scores = {},   -- the best five, highest first
}

-- English is the language the game is written in: no file, texts pass
-- through. Each other language is a file of translations.
local LANGS = {"en", "de"}
local LANG_FILES = {en = "base", de = "lang/de.loc"}
local LANG_NAMES = {en = "English", de = "Deutsch"}

function settings.languages() return LANGS end
function settings.language_name() return LANG_NAMES[settings.lang] end

function settings.describe()
  return string.format("sound %s, volume %d%%, language %s", settings.sound and "on" or "off",
                       settings.volume * 100 + 0.5, settings.lang)
end

function settings.select_language(lang)
  settings.lang = LANG_FILES[lang] and lang or "en"
  loc.select(LANG_FILES[settings.lang])
end

-- Every text shown is recorded for base.loc, the list translators start
-- from.
function settings.load()
  loc.init("lang")
  keyval.init(settings.path)
  settings.sound = keyval.get("sound", true)
  settings.volume = keyval.get("volume", 0.8)
  settings.select_language(keyval.get("lang", "en"))
  settings.scores = {}
  for i = 1, 5 do
    local s = keyval.get("score" .. i, -1)
    if s >= 0 then settings.scores[#settings.scores + 1] = s end
  end
  log.info(string.format("demo: settings loaded from %s: %s, best scores %s", settings.path, settings.describe(),
                         #settings.scores > 0 and table.concat(settings.scores, " ") or "none"))
end

-- Written at once: a crash later keeps them.
function settings.save()
  keyval.set("sound", settings.sound)
  keyval.set("volume", settings.volume)
  keyval.set("lang", settings.lang)
  for i, s in ipairs(settings.scores) do keyval.set("score" .. i, s) end
  keyval.flush()
end

function settings.close()
  keyval.close()
  loc.close()
end

-- Puts a score in the table; returns its place (1..5) or nil.
function settings.add_score(score)
  local place
  for i = 1, 5 do
    if not settings.scores[i] or score > settings.scores[i] then
      place = i
      break
    end
  end
  if place then
    table.insert(settings.scores, place, score)
    settings.scores[6] = nil
    settings.save()
  end
  return place
end

function settings.best() return settings.scores[1] or 0 end

return settings
