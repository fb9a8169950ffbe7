local show = require("show")

-- Ten circles in a row, each touching its neighbours: nine pairs.
local function row(w, n)
  local objs = {}
  for i = 1, n do objs[i] = coldet.new_circle(w, vec2(i * 3, 5), 2, 1, i) end
  return objs
end

show("pairs", function()
  local w = coldet.init(10)
  row(w, 10)
  local n = 0
  coldet.process(w, function() n = n + 1 end)
  coldet.close(w)
  return n
end)

-- Removing both objects of every pair: a removed object is reported no more,
-- its handles read as freed, and the world settles once process returns.
show("remove_in_process", function()
  local w = coldet.init(10)
  local objs = row(w, 10)
  local seen, twice, removed, handles = {}, false, 0, {}
  coldet.process(w, function(a, b)
    local ia, ib = cdobj.userdata(a), cdobj.userdata(b)
    twice = twice or seen[ia] or seen[ib] or false
    seen[ia], seen[ib] = true, true
    coldet.remove(w, a)
    coldet.remove(w, b)
    removed = removed + 2
    handles[#handles + 1] = a
  end)
  local left = coldet.query_circle(w, vec2(0, 0), 100)
  local ok, err = pcall(cdobj.pos, handles[1])
  coldet.close(w)
  return tostring(twice) .. " " .. tostring(left + removed == 10) .. " " .. err
end)

-- Objects made in a callback are filed once process returns: not reported in
-- this process, found afterwards.
show("create_in_process", function()
  local w = coldet.init(10)
  coldet.new_circle(w, vec2(5, 5), 2)
  coldet.new_circle(w, vec2(7, 5), 2)
  local calls, inside = 0, nil
  coldet.process(w, function()
    calls = calls + 1
    coldet.new_circle(w, vec2(6, 5), 2, 1, "new")
    inside = coldet.query_circle(w, vec2(6, 5), 0)
  end)
  local after = coldet.query_circle(w, vec2(6, 5), 0)
  local pairs_after = 0
  coldet.process(w, function() pairs_after = pairs_after + 1 end)
  coldet.close(w)
  return calls .. " " .. inside .. " " .. after .. " " .. pairs_after
end)

-- Moves made in a callback wait for the next process.
show("move_in_process", function()
  local w = coldet.init(10)
  local a = coldet.new_circle(w, vec2(5, 5), 2)
  coldet.new_circle(w, vec2(7, 5), 2)
  coldet.process(w, function(x, y)
    cdobj.move(x, vec2(100, 0))
    cdobj.move(y, vec2(-100, 0))
  end)
  local before = tostring(cdobj.pos(a))
  local n = 0
  coldet.process(w, function() n = n + 1 end)
  local r = before .. " " .. tostring(cdobj.pos(a)) .. " " .. n
  coldet.close(w)
  return r
end)

-- Closing the world from its own callback: no further callbacks, and the
-- world and its objects are freed handles afterwards.
show("close_in_process", function()
  local w = coldet.init(10)
  local objs = row(w, 10)
  local calls = 0
  coldet.process(w, function() calls = calls + 1; coldet.close(w) end)
  local _, e1 = pcall(coldet.query_circle, w, vec2(0, 0), 100)
  local _, e2 = pcall(cdobj.pos, objs[1])
  return calls .. " " .. e1 .. " / " .. e2
end)
show("close_in_query", function()
  local w = coldet.init(10)
  row(w, 10)
  local calls = 0
  local n = coldet.query_circle(w, vec2(15, 5), 100, function() calls = calls + 1; coldet.close(w) end)
  local _, e = pcall(coldet.process, w)
  return n .. " " .. calls .. " " .. e
end)
show("close_in_nested_query", function()
  local w = coldet.init(10)
  row(w, 10)
  local calls = 0
  coldet.process(w, function(a)
    calls = calls + 1
    coldet.query_circle(w, cdobj.pos(a), 1, function() coldet.close(w) end)
  end)
  local _, e = pcall(coldet.close, w)
  return calls .. " " .. tostring(e)
end)

-- A callback's error leaves the world call and reaches the caller; the world
-- is whole afterwards.
local ew = coldet.init(10)
row(ew, 3)
show("error_in_process", function() coldet.process(ew, function() error("boom") end) end)
show("error_in_query", function() coldet.query_aabb(ew, rect(0, 0, 20, 20), function() error("bang") end) end)
show("after_error", function()
  local n = 0
  coldet.process(ew, function() n = n + 1 end)
  local o = coldet.new_circle(ew, vec2(50, 50), 1)
  coldet.remove(ew, o)
  return n .. " " .. coldet.query_circle(ew, vec2(50, 50), 1)
end)
show("nested_process", function() coldet.process(ew, function() coldet.process(ew) end) end)
show("nested_other_world", function()
  local other = coldet.init(10)
  row(other, 2)
  local inner = 0
  coldet.process(ew, function() coldet.process(other, function() inner = inner + 1 end) end)
  coldet.close(other)
  return inner
end)
coldet.close(ew)

-- In a wrapping world the first object of a pair is seen next to the second.
show("wrap_pair_positions", function()
  local tw = coldet.init(10, 100, 100)
  local a = coldet.new_aabb(tw, rect(98, 50, 100, 52))
  coldet.new_aabb(tw, rect(0, 50, 2, 52))
  local seen
  coldet.process(tw, function(x, y) seen = tostring(cdobj.pos(x)) .. " " .. tostring(cdobj.pos(y)) end)
  local home = tostring(cdobj.pos(a))
  coldet.close(tw)
  return seen .. " " .. home
end)
