-- Loads every example of docs/formats.md (written beside this folder by the
-- case) through the engine and prints what it reads back.
local function show(name, value) print(name .. "\t" .. tostring(value)) end
local function rect_text(r) return r[1] .. "," .. r[2] .. "," .. r[3] .. "," .. r[4] end

local saved_data
states.register("title", {
  load = function(data) saved_data = data end,
  update = function()
    show("msv", saved_data)

    local tiles = tex.load("tiles.dig")
    local size = tex.size(tiles)
    show("dig", size[1] .. "x" .. size[2])

    sprsheet.init("sheet.mml")
    local _, white = sprsheet.get("white")
    local _, frame = sprsheet.get_anim("colours", 3)
    show("sheet", rect_text(white) .. " " .. rect_text(frame) .. " " .. sprsheet.anim_frames("colours"))

    anim.init("anims.mml")
    local a = anim.new("colours")
    local first = anim.frame(a)
    anim.play(a, "flash")
    show("anims", first .. " " .. anim.frame(a))

    particles.spawn("puff", vec2(8, 8))
    particles.update()
    show("particles", "spawned")

    local blip = sound.load_sample("blip.wav")
    show("wav", string.format("%.4f", sound.length(blip)))
    mfx.init("mfx.mml")
    mfx.trigger("pop", vec2(8, 8))
    mfx.update()
    show("mfx", "triggered")

    loc.select("de.loc")
    show("loc", loc.str("Play") .. "/" .. loc.str("Save and quit"))

    local f = font.load("tiles.bft")
    local w, h = font.size(f, "AB")
    show("font", w .. "x" .. h)

    local level = tilemap.load("level.btm")
    local o = tilemap.objects(level)[1]
    show("btm", o.id .. " " .. o.pos[1] .. "," .. o.pos[2] .. " " ..
         tostring(tilemap.collide(level, vec2(1, 1))) .. " " .. tostring(tilemap.collide(level, vec2(3, 1))) .. " " ..
         tostring(tilemap.collide(level, vec2(3, 3))))

    keyval.init("save.kvs")
    show("kvs", keyval.get("best", "none"))
    return false
  end,
  render = function() return true end,
})
show("msv_loaded", states.load("game.msv"))

function game_init()
  video.init(64, 32, "formats")
  sound.init()
  particles.init("", 4)
end
