# Texture handles that outlive what they came from: a sprite sheet's
# texture is usable but not the script's to free; calls that load textures
# without a window are script errors; a sprite handle dies with its sheet;
# fonts and sheets kept across video.close and video.init never free the
# new window's textures (the sheet loads its own again); a texture handle
# from a closed window is a freed handle, whatever took its slot since;
# particle descriptions, tilemaps and the GUI's default style of a closed
# window free nothing of the next one's, and particles and tilemaps of a
# closed window refuse to draw; the default style's texture is the GUI's;
# a sheet's or style's texture or font is dead once its owner freed it,
# whatever took its slot; a second default style leaves the first loaded
# and gui.close frees only the last one's.
from values.results import run_table
from tilemap.btm import write_btm
from video_api.game_files import write_texture_owners

WINDOW = True

EXPECTED = {
    "get_before_video": "error: video not initialized",
    "draw_before_video": "error: video not initialized",
    "frames_before_video": "3",
    "free_sheet_texture": "error: tex.free: the texture belongs to a sprite sheet or the GUI style",
    "sheet_texture_usable": "vec2(32, 32)",
    "own_texture_frees": "nil",
    "closed_sheet_texture_size": "error: freed handle passed to tex.size",
    "closed_sheet_texture_draw": "error: freed handle passed to video.draw_rect",
    "closed_sheet_texture_free": "nil",
    "taker_survives": "vec2(16, 16)",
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
    "tilemap_render_without_window": "error: tilemap.render: the tilemap was loaded under a closed window",
    "particles_draw_without_window": "error: particles.draw: the particles were loaded under a closed window",
    "old_tilemap_render": "error: tilemap.render: the tilemap was loaded under a closed window",
    "old_particles_draw": "error: particles.draw: the particles were loaded under a closed window",
    "new_textures_survive_tilemap_free": "vec2(16, 16) vec2(32, 32)",
    "particles_draw_after_close": "nil",
    "free_gui_style_texture": "error: tex.free: the texture belongs to a sprite sheet or the GUI style",
    "free_gui_style_font": "error: font.free: the font belongs to the GUI style",
    "new_texture_survives_gui_close": "vec2(16, 16)",
    "new_font_survives_gui_close": "8",
    "closed_style_font_size": "error: freed handle passed to font.size",
    "closed_style_texture_size": "error: freed handle passed to tex.size",
    "first_style_font": "number",
    "last_style_font": "number",
    "first_style_texture": "vec2(256, 256)",
    "first_style_font_after_close": "number",
    "last_style_font_after_close": "error: freed handle passed to font.size",
    "free_first_style_font": "error: font.free: the font belongs to the GUI style",
}


def test(ctx):
    write_texture_owners(ctx.dir)
    write_btm(ctx.dir / "map.btm", 8, 2, 2, ["small.png"], [("ground", [1, 2, 3, 1])])
    (ctx.dir / "sheet.mml").write_text(
        "( sprsheet _\n    ( img crate ( tex quad.png ) ( src 0,0,32,32 ) )\n"
        "    ( anim spin ( tex quad.png ) ( src 0,0,8,8 ) ( frames 3 ) ( offset 8,8 ) )\n)\n")
    run_table(ctx, EXPECTED)
