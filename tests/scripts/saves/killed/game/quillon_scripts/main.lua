-- A game that keeps saving: keyval writes (a save every 32nd), states.save,
-- file.write and mml.write, round after round, until it is killed. Round i
-- stores i under keyval key "k" .. i % 40 and writes round i's files. At
-- start it checks the store it finds and prints what it holds; "check"
-- makes one round of saves and ends normally. Values are numbers followed
-- by a tail, which keyval.get with a number default reads as the number.
local KEYS = 40

local function newest()
  local n = 0
  for j = 0, KEYS - 1 do n = math.max(n, keyval.get("k" .. j, 0)) end
  return n
end

-- The store after the first n writes: every key its last write, or absent.
local function whole_state(n)
  if n % 32 ~= 0 then return false end
  for j = 0, KEYS - 1 do
    local last = n >= j and n - (n - j) % KEYS or 0
    local want = last > 0 and last or -1
    if keyval.get("k" .. j, -1) ~= want then return false end
  end
  return true
end

local function note(i) return string.rep("note " .. i .. "\n", 300) .. "end " .. i .. "\n" end

local function document(i)
  local items = {}
  for j = 1, 50 do items[j] = {name = "item", value = i .. "." .. j} end
  return {name = "save", value = tostring(i), childs = items}
end

local round = 0
states.register("level", {save = function() return "round " .. round .. string.rep(" pad", 400) end})
states.push("level")

local function save_files(i)
  round = i
  states.save("s.msv")
  file.write("notes.txt", note(i))
  mml.write(document(i), "doc.mml")
end

keyval.init("save.kvs")
local n = newest()
print("keyval " .. string.format("%d", n) .. " " .. (whole_state(n) and "whole" or "mixed"))
io.stdout:flush()

if argv[2] == "check" then
  save_files(n)
  keyval.close()
  states.pop()  -- an empty stack: the game ends
  return
end

-- Values with a tail: the journal fills up and the snapshot comes round often.
local TAIL = string.rep(" tail", 40)
local i = n
while true do
  i = i + 1
  keyval.set("k" .. i % KEYS, i .. TAIL)
  if i % 8 == 0 then save_files(i) end
end
