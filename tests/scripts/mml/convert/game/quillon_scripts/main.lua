local show = require("show")

-- A tree as one line: (name value children...).
local function dump(n)
  local s = "(" .. n.name .. " " .. n.value
  for _, c in ipairs(n.childs or {}) do s = s .. dump(c) end
  return s .. ")"
end
-- Texts with their line feeds shown as "|".
local function lines(s) return (s:gsub("\n", "|")) end
local function depth(n)
  local d = 1
  while n.childs do n = n.childs[1]; d = d + 1 end
  return d
end

-- Text to tables.
show("read_nested", function() return dump(mml.read_str("( r _ (a 1) (b 2 (c 3)) )")) end)
show("leaf_has_no_childs", function() return tostring(mml.read_str("(a b)").childs) end)
show("values_are_strings", function() return type(mml.read_str("(5 6)").value) end)
show("escapes_and_quotes", function() return mml.read_str('(a "x\\ny (z)")').value == "x\ny (z)" end)
show("read_unbalanced", function() return mml.read_str("(a b") end)
show("read_empty", function() return mml.read_str("") end)
show("read_no_text", function() return mml.read_str() end)
show("read_deep", function()
  local n = 100000
  return depth(mml.read_str(("(a b "):rep(n) .. (")"):rep(n)))
end)

-- Tables to text.
show("write_single", function() return lines(mml.write_str({name = "a", value = "b"})) end)
show("write_numbers", function() return lines(mml.write_str({name = 1, value = 2.5})) end)
show("write_nested", function()
  return lines(mml.write_str({name = "r", value = "_", childs = {
    {name = "a", value = "x y"},
    {name = "b", value = "", childs = {{name = "c", value = "l\nf"}}},
  }}))
end)
show("childs_not_table", function() return lines(mml.write_str({name = "a", value = "b", childs = 5})) end)
show("shared_child", function()
  local c = {name = "c", value = "1"}
  return lines(mml.write_str({name = "r", value = "_", childs = {c, c}}))
end)
-- Each level holds the one below twice: written out, 2^40 nodes.
show("shared_by_40_levels", function()
  local t = {name = "leaf", value = "x"}
  for i = 1, 40 do t = {name = "n", value = tostring(i), childs = {t, t}} end
  return mml.write_str(t)
end)
show("zero_byte_in_value", function() return mml.write_str({name = "a", value = "b\0c"}) end)
show("zero_byte_in_name", function()
  return mml.write_str({name = "r", value = "_", childs = {{name = "a\0", value = "b"}}})
end)
-- 100000 levels: few nodes, but every line is indented by its depth.
show("too_deep_to_write", function()
  local root = {name = "a", value = "b"}
  local n = root
  for i = 1, 100000 do
    local c = {name = "a", value = "b"}
    n.childs = {c}
    n = c
  end
  return mml.write_str(root)
end)
show("round_trip", function()
  local text = "( r _\n    ( a 1 )\n    ( b \"two words\"\n        ( c \"\" )\n    )\n)\n"
  return mml.write_str(mml.read_str(text)) == text
end)
show("write_deep", function()
  local root = {name = "a", value = "b"}
  local n = root
  for i = 2, 1000 do n.childs = {{name = "a", value = "b"}}; n = n.childs[1] end
  return depth(mml.read_str(mml.write_str(root)))
end)
show("many_children", function()
  local t = {name = "r", value = "_", childs = {}}
  for i = 1, 50000 do t.childs[i] = {name = "n", value = i} end
  local back = mml.read_str(mml.write_str(t))
  return #back.childs .. " " .. back.childs[50000].value
end)

-- Node tables that cannot be written.
show("missing_name", function() return mml.write_str({value = "b"}) end)
show("value_not_text", function() return mml.write_str({name = "a", value = {}}) end)
show("child_not_table", function() return mml.write_str({name = "a", value = "b", childs = {5}}) end)
show("child_without_value", function()
  return mml.write_str({name = "a", value = "b", childs = {{name = "c"}}})
end)
show("contains_itself", function()
  local t = {name = "a", value = "b"}
  t.childs = {t}
  return mml.write_str(t)
end)
show("contains_its_parent", function()
  local a, b = {name = "a", value = "1"}, {name = "b", value = "2"}
  a.childs = {b}
  b.childs = {{name = "c", value = "3"}, a}
  return mml.write_str(a)
end)
show("not_a_table", function() return mml.write_str("(a b)") end)
show("write_missing_name", function() return mml.write({value = "b"}, "never.mml") end)
show("write_no_path", function() return mml.write({name = "a", value = "b"}) end)

-- Files.
show("write_then_read", function()
  mml.write({name = "r", value = "_", childs = {{name = "k", value = "v w"}}}, "out.mml")
  return dump(mml.read("out.mml"))
end)
show("read_not_mml", function()
  local f = io.open("plain.txt", "w")
  f:write("just words\n")
  f:close()
  return mml.read("plain.txt")
end)
-- A text ends at a zero byte: one that holds one is refused, not cut there.
show("read_zero_byte", function()
  local f = io.open("zero.mml", "wb")
  f:write("( a b )\0( c d )")
  f:close()
  return mml.read("zero.mml")
end)
show("read_str_zero_byte", function() return mml.read_str("( a b )\0") end)
