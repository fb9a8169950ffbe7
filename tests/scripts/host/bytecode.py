"""Precompiled chunks (.lc) for either script VM, made by its own compiler."""
import subprocess

COMPILERS = {
    "lua51": lambda src, out: ["luac5.1", "-o", str(out), str(src)],
    "luajit": lambda src, out: ["luajit", "-b", str(src), str(out)],
}
OTHER = {"lua51": "luajit", "luajit": "lua51"}


def compile_lc(lua, src, out):
    subprocess.run(COMPILERS[lua](src, out), check=True)
