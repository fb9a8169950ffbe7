-- loc from a script: passthrough, a language file, "base", and the texts
-- recorded for base.loc (off when the second argument of init is true).
local show = require("show")
loc.init("ignored", argv[2] == "no_base")
show("passthrough", function() return loc.str("Play") end)
-- Texts come back whole, zero bytes included.
local function bytes(s) return #s .. " " .. (s:gsub("%z", "0")) end
show("passthrough_zero_byte", function() return bytes(loc.str("Play\0!")) end)
loc.select("de.lang")
show("translated", function() return loc.str("Play") end)
show("two_words", function() return loc.str("High score") end)
show("missing", function() return loc.str("Quit") end)
show("missing_zero_byte", function() return bytes(loc.str("Quit\0!")) end)
loc.select("de.lang")
loc.select("base")
show("base_is_off", function() return loc.str("Play") end)
show("str_no_text", function() return loc.str() end)
show("select_no_path", function() return loc.select() end)
loc.close()
