"""BTM0 tilemap files for the tilemap script tests, written without the
engine: layers and the collision grid are stored as LZ streams of literals
only, which every reader must accept."""
import struct


def lz_literals(data):
    out = bytearray(struct.pack("<I", len(data)))
    for i in range(0, len(data), 8):
        out.append(0)
        out += data[i:i + 8]
    return bytes(out)


def write_btm(path, tile, width, height, tilesets, layers, solid=(), objects=()):
    """tilesets: texture paths; layers: (name, row-major tile values);
    solid: (x, y) cells; objects: (id, x, y) in tiles."""
    out = bytearray(b"BTM0" + struct.pack("<HHIII", tile, tile, width, height, len(tilesets)))
    for name in tilesets:
        out += struct.pack("<I", len(name)) + name.encode() + struct.pack("<I", 0)
    out += struct.pack("<I", len(objects))
    for o in objects:
        out += struct.pack("<III", *o)
    out += struct.pack("<I", len(layers))
    for name, values in layers:
        block = lz_literals(struct.pack("<%dH" % len(values), *values))
        out += struct.pack("<I", len(name)) + name.encode() + struct.pack("<I", len(block)) + block
    bits = bytearray((width * height + 7) // 8)
    for x, y in solid:
        i = y * width + x
        bits[i // 8] |= 0x80 >> (i % 8)
    block = lz_literals(bytes(bits))
    out += struct.pack("<I", len(block)) + block
    with open(path, "wb") as f:
        f.write(out)
