"""Game files several video cases need besides images and fonts: a particle
description with one system drawn from a given texture, the GUI's default
skin and font, and the set a case with textures of every owner starts from."""
import shutil
import struct
from pathlib import Path

from video_api.pixels import write_font, write_quadrants

ASSETS = Path(__file__).resolve().parents[3] / "assets"

PARTICLES = """\
( particles _
    ( psystem dot
        ( texture {texture} ) ( tex_source 0,0,8,8 ) ( max_particles 4 ) ( duration 0.5 )
        ( direction 0 ) ( emission_rate 10 ) ( min_lifetime 1 ) ( max_lifetime 1 )
        ( min_start_dir 0 ) ( max_start_dir 0 ) ( min_start_speed 0 ) ( max_start_speed 0 )
        ( min_end_dir -101 ) ( max_end_dir -101 ) ( min_end_speed -101 ) ( max_end_speed -101 )
        ( min_start_size 1 ) ( max_start_size 1 ) ( min_end_size -101 ) ( max_end_size -101 )
        ( min_start_angle 0 ) ( max_start_angle 0 ) ( min_end_angle -101 ) ( max_end_angle -101 )
        ( min_start_color 255,0,0,255 ) ( max_start_color 255,0,0,255 )
        ( min_end_color 255,0,0,0 ) ( max_end_color 255,0,0,0 ) )
)
"""


def write_particles(folder, texture):
    (folder / "particles.mml").write_text(PARTICLES.format(texture=texture))


def copy_gui_assets(game, prefix="", atlas="nova.png"):
    """The default skin under game/prefix: gui.png and nova.bft, whose font
    names its atlas `atlas`, a path from the game folder (the engine does
    not put it under the prefix); the atlas is written there."""
    (game / prefix).mkdir(parents=True, exist_ok=True)
    shutil.copy(ASSETS / "gui.png", game / prefix / "gui.png")
    font = (ASSETS / "nova.bft").read_bytes()
    old_len = struct.unpack_from("<H", font, 6)[0]
    name = atlas.encode()
    font = font[:6] + struct.pack("<H", len(name)) + name + font[8 + old_len:]
    (game / prefix / "nova.bft").write_bytes(font)
    (game / atlas).parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(ASSETS / "nova.png", game / atlas)


def write_texture_owners(folder):
    """quad.png (32 px) and small.png (16 px), a font f.bft on quad.png with
    one glyph "a", particles drawn from quad.png and the GUI's assets."""
    write_quadrants(folder / "quad.png")
    write_quadrants(folder / "small.png", size=16)
    write_font(folder / "f.bft", 8, "quad.png", [(ord("a"), 0, 0, 8, 8, 0, 0, 8)])
    write_particles(folder, "quad.png")
    copy_gui_assets(folder)
