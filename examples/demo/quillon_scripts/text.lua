-- Every text the player reads goes through here: loc translates it into the
-- language chosen in the options (settings.lua selects it).
return function(s) return loc.str(s) end
