# Texture handles that outlive what they came from: a sprite sheet's
# texture is usable but not the script's to free; calls that load textures
# without a window are script errors; a sprite handle dies with its sheet;
# fonts and sheets kept across video.close and video.init never free the
# new window's textures (the sheet loads its own again); a texture handle
# from a closed window is a freed handle, whatever took its slot since;
# particle descriptions and the GUI's default style of a closed window free
# nothing of the next one's.
from values.results import run_table
from video_api.game_files import copy_gui_assets, write_particles
from video_api.pixels import write_font, write_quadrants

WINDOW = True

EXPECTED = {
    "get_before_video": "error: video not initialized",
    "draw_before_video": "error: video not initialized",
    "frames_before_video": "3",
    "free_sheet_texture": "error: tex.free: the texture belongs to the sprite sheet",
    "sheet_texture_usable": "vec2(32, 32)",
    "own_texture_frees": "nil",
    "handle_of_closed_sheet": "error: sprite handle of a closed sheet passed to sprsheet.get",
    "handle_of_open_sheet": "vec2(32, 32)",
    "new_texture_survives_old_font": "vec2(16, 16)",
    "sheet_reloads_after_reinit": "vec2(32, 32)",
    "new_texture_survives_sheet_close": "vec2(16, 16)",
    "closed_window_texture_size": "error: freed handle passed to tex.size",
    "old_texture_size": "error: freed handle passed to tex.size",
    "old_texture_scale": "error: freed handle passed to tex.scale",
    "old_texture_draw": "error: freed handle passed to video.draw_rect",
    "old_texture_draw_centered": "error: freed handle passed to video.draw_rect_centered",
    "old_texture_free": "nil",
    "old_texture_free_again": "nil",
    "new_texture_survives_old_free": "vec2(32, 32)",
    "new_textures_survive_particles_and_gui_close": "vec2(32, 32) vec2(16, 16) vec2(256, 256)",
}


def test(ctx):
    write_quadrants(ctx.dir / "quad.png")
    write_quadrants(ctx.dir / "small.png", size=16)
    write_font(ctx.dir / "f.bft", 8, "quad.png", [(ord("a"), 0, 0, 8, 8, 0, 0, 8)])
    write_particles(ctx.dir, "quad.png")
    copy_gui_assets(ctx.dir)
    (ctx.dir / "sheet.mml").write_text(
        "( sprsheet _\n    ( img crate ( tex quad.png ) ( src 0,0,32,32 ) )\n"
        "    ( anim spin ( tex quad.png ) ( src 0,0,8,8 ) ( frames 3 ) ( offset 8,8 ) )\n)\n")
    run_table(ctx, EXPECTED)
