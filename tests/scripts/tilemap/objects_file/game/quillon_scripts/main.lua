-- The objects file tmx2btm writes beside a map, read back as a game reads it:
-- each object's fields by name, its properties by name, in file order.
local function child(node, name)
  for _, c in ipairs(node.childs or {}) do
    if c.name == name then return c end
  end
end

local doc = mml.read("level_objects.mml")
print("map", doc.name, doc.value, child(doc, "width").value, child(doc, "tilewidth").value)
for _, p in ipairs(child(doc, "properties").childs) do
  print("map property", p.value, child(p, "type").value, child(p, "value").value)
end
for _, o in ipairs(child(doc, "objects").childs) do
  local fields = {}
  for _, f in ipairs({"name", "type", "layer", "shape", "x", "y", "width", "height", "rotation"}) do
    fields[#fields + 1] = child(o, f).value
  end
  local extra = child(o, "points") or child(o, "text")
  print("object", o.value, table.concat(fields, " "), extra and extra.value or "-")
  for _, p in ipairs((child(o, "properties") or {childs = {}}).childs) do
    print("object property", o.value, p.value, child(p, "type").value, child(p, "value").value)
  end
end

-- The BTM0 file keeps the same objects, by id and tile, in the same order.
function game_init()
  video.init(64, 64, "objects")
  local map = tilemap.load("level.btm")
  for _, o in ipairs(tilemap.objects(map)) do print("btm object", o.id, o.pos.x, o.pos.y) end
  tilemap.free(map)
  video.close()
end
