-- The player's settings and best scores.
local settings = {
  sound = true,
  volume = 0.8,
  lang = "en",
  scores = {},   -- the best five, highest first
}

local LANGS = {"en"}

function settings.languages() return LANGS end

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
  end
  return place
end

function settings.best() return settings.scores[1] or 0 end

return settings
