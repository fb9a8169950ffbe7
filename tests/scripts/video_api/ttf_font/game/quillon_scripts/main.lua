-- The same face and size twice: baked by fontbake into baked.bft, and
-- loaded from the .ttf at run time. Both draw one text, one above the
-- other; the case compares the two halves of the window.
local white = rgba(1, 1, 1, 1)
local text = "Hello, game maker 0123"
local baked, live, frames = nil, nil, 0

function game_init()
  video.init(256, 64, "ttf")
  video.clear_color(rgba(0, 0, 0, 1))
end

function game_close()
  video.close()
end

states.register("text", {
  enter = function()
    baked = font.load("baked.bft")
    live = font.load_ttf("DejaVuSans.ttf", 16, "€")
    print("widths", font.size(baked, text), font.size(live, text))
    print("heights", select(2, font.size(baked, text)), select(2, font.size(live, text)))
    -- A kerned pair sits closer; FONT files keep no kerning.
    local big = font.load_ttf("DejaVuSans.ttf", 32)
    print("kerned", font.size(big, "AV") < font.size(big, "A") + font.size(big, "V"))
    font.free(big)
    print("extra", font.size(baked, "€") == 0 and font.size(live, "€") > 0)
    print("bad_size", pcall(font.load_ttf, "DejaVuSans.ttf", 0))
  end,
  update = function()
    frames = frames + 1
    return frames < 4
  end,
  render = function()
    video.draw_text(baked, 0, text, vec2(2, 4), white)
    video.draw_text(live, 0, text, vec2(2, 36), white)
    return true
  end,
  leave = function()
    font.free(baked)
    font.free(live)
  end,
})
states.push("text")
