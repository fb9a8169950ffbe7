-- What the demo draws with: the screen size, the layers and their blend
-- modes, the fonts and the sprite sheet's images.
local look = {W = 800, H = 600}

-- Layers, drawn in this order (0 first). The level's tilemap draws its
-- three layers (back, walls, decor) on video layers 0, 1 and 2, the space
-- behind it goes first on layer 0; the menus' sky has a layer of its own
-- (a transition shows a round and a menu in one frame).
look.L_SPACE, look.L_MAP_WALLS, look.L_MAP_DECOR, look.L_BACKDROP = 0, 1, 2, 3
look.L_SHADOW, look.L_GEMS, look.L_GLOW, look.L_SHIP = 4, 5, 6, 7
look.L_SPARKS, look.L_VIGNETTE, look.L_DIM = 8, 9, 10
look.L_PANEL, look.L_PANEL_LIT, look.L_TEXT = 11, 12, 13
look.MAP_LAYERS = {look.L_SPACE, look.L_MAP_WALLS, look.L_MAP_DECOR}
look.WORLD_LAYERS = {look.L_SHADOW, look.L_GEMS, look.L_GLOW, look.L_SHIP}

look.spr = {}  -- sprite sheet handles, by image name

function look.load()
  -- Every image is a rectangle of one atlas, named by the sprite sheet; the
  -- ship is an animation whose frames anims.mml plays.
  sprsheet.init("sprites/sheet.mml")
  for _, name in ipairs({"space", "ship", "gem", "glow", "shadow", "vignette", "white"}) do
    look.spr[name] = sprsheet.get_handle(name)
  end
  anim.init("sprites/anims.mml")
  look.font = font.load("fonts/dejavu_sans_16.bft")
  look.title = font.load("fonts/dejavu_sans_bold_32.bft")
  video.set_blendmode(look.L_GLOW, "add")
  video.set_blendmode(look.L_SPARKS, "add")
  video.set_blendmode(look.L_SHADOW, "multiply")
  video.set_blendmode(look.L_VIGNETTE, "multiply")
  video.set_blendmode(look.L_DIM, "multiply")
end

function look.free()
  font.free(look.font)
  font.free(look.title)
  anim.close()
  sprsheet.close()
end

-- The screen darkened under a menu: a white patch, tinted, multiplied.
function look.dim(colour)
  sprsheet.draw(look.spr.white, look.L_DIM, rect(0, 0, look.W, look.H), colour or rgba(0.45, 0.45, 0.6, 1))
end

return look
