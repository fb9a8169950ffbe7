// Turns a sprite sheet description into images that are looked up by name or handle and drawn,
// with textures loaded on first use or through the preload list. Opening a sheet parses the
// document and appends a descriptor for each img or anim node; the descriptor's index is the
// handle, and a dictionary maps names to it. Functions taking a name resolve it and pass on to
// their _h versions, which fetch the descriptor and, to draw, load its texture and work out the
// source rectangle. One sheet is open at a time, in state shared by the whole file, so handles
// belong to the sheet that produced them.
#define MEM_FILE "src\\sprsheet"

#include "sprsheet.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "darray.h"
#include "datastruct.h"
#include "gfx_utils.h"
#include "memory.h"
#include "mml.h"
#include "utils.h"

namespace {

// The readers start from a zeroed record, so a zero or null field means the document gave no
// value, and they check the required ones before adding it.
struct SprDesc {
    const char* tex_name;  // in sprsheet_mml
    TexHandle tex;
    uint32_t tex_generation;  // video_generation() when it was loaded
    // For an animation this is frame 0; the other frames are stepped from it by its own width and
    // height.
    RectF source;
    Vector2 pivot;         // offset from the pivot to the source's middle
    bool loaded;
    uint32_t frames;       // 1: a sprite; 2 or more: an animation
    uint32_t grid[2];      // columns, rows; 0, 0: columns from the offset
    // Filled in by _load for animations, where the column count may depend on it; stays 0 for
    // sprites.
    float tex_size[2];
    Vector2 offset;
};

bool sprsheet_open;
// Grows with every opened sheet and is not reset on closing, so a changed value shows that older
// handles refer to another sheet.
uint32_t sprsheet_serials;
// Names, texture file names and the prefix point into the document, which
// stays unchanged while the sheet is open.
MmlDocument sprsheet_mml;
Dict sprsheet_dict;
const char* sprsheet_prefix = "";
float sprsheet_scale = 1.0f;
DArray sprsheet_descs;

// The range check is against the current sheet: a handle kept from an earlier sheet passes if its
// number is small enough, and then names a different image.
SprDesc* _desc(SprHandle handle) {
    if (!sprsheet_open || handle >= sprsheet_descs.size)
        LOG_ERROR("Sprite handle %u is not valid", handle);
    return static_cast<SprDesc*>(darray_get(&sprsheet_descs, handle));
}

// True while the texture is in the table it was loaded into: a window
// closed and opened again has a new table, and the image loads again.
bool _tex_current(const SprDesc* d) { return d->loaded && d->tex_generation == video_generation(); }

// Does nothing while the texture is current, so callers run it before every use. After a window
// reopens, the old handle is overwritten and the size read again.
void _load(SprDesc* d) {
    if (_tex_current(d))
        return;
    size_t prefix_len = strlen(sprsheet_prefix);
    size_t name_len = strlen(d->tex_name);
    char* path = static_cast<char*>(MEM_ALLOC(prefix_len + name_len + 1));
    memcpy(path, sprsheet_prefix, prefix_len);
    // The extra byte copies the name's terminator: "img/" and "a.png" take 4 + 5 + 1 = 10 bytes.
    memcpy(path + prefix_len, d->tex_name, name_len + 1);
    d->tex = tex_load(path);
    d->tex_generation = video_generation();
    mem_free(path);
    if (d->frames > 1) {
        uint32_t w = 0, h = 0;
        tex_size(d->tex, &w, &h);
        d->tex_size[0] = static_cast<float>(w);
        d->tex_size[1] = static_cast<float>(h);
    }
    d->loaded = true;
}

// A grid coordinate: the nearest integer, negative ones as 0.
uint32_t _grid_coord(float v) {
    float r = std::nearbyint(v);
    // Written as a negated comparison so that NaN also gives 0.
    if (!(r > 0.0f))
        return 0;
    // Converting a float too large for the integer type is undefined, so such values are capped
    // first.
    return r >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(r);
}

void _add(const char* name, const SprDesc& d) {
    // The size before the append is the index the new descriptor gets, and so its handle.
    uint32_t index = sprsheet_descs.size;
    darray_append(&sprsheet_descs, &d);
    // A repeated name keeps its first image; the later one stays unnamed.
    dict_insert(&sprsheet_dict, name, reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
}

void _read_img(NodeIdx node) {
    MmlDocument* doc = &sprsheet_mml;
    const char* name = mml_getval_str(doc, node);
    SprDesc d{};
    d.frames = 1;
    // Negative means no centre was given. One coordinate of 0 or more is enough to turn the pivot
    // on, so a centre of 0, 0 counts.
    Vector2 cntr = {-1.0f, -1.0f};
    for (NodeIdx c = mml_get_first_child(doc, node); c; c = mml_get_next(doc, c)) {
        const char* field = mml_get_name(doc, c);
        if (strcmp(field, "tex") == 0)
            d.tex_name = mml_getval_str(doc, c);
        else if (strcmp(field, "src") == 0)
            d.source = mml_getval_rectf(doc, c);
        else if (strcmp(field, "cntr") == 0)
            cntr = mml_getval_vec2(doc, c);
    }
    if (!d.tex_name)
        LOG_ERROR("No 'tex' field in sprsheet img %s", name);
    if (cntr.x >= 0.0f || cntr.y >= 0.0f) {
        // Rounding down keeps the middle on a whole pixel. With source 0, 0, 33, 20, centre 10, 10
        // and scale 2, the middle is 16, 10 and the pivot becomes 12, 0.
        double mid_x = std::floor((d.source.left + d.source.right) * 0.5);
        double mid_y = std::floor((d.source.top + d.source.bottom) * 0.5);
        d.pivot.x = static_cast<float>(sprsheet_scale * (mid_x - cntr.x));
        d.pivot.y = static_cast<float>(sprsheet_scale * (mid_y - cntr.y));
    }
    _add(name, d);
}

void _read_anim(NodeIdx node) {
    MmlDocument* doc = &sprsheet_mml;
    const char* name = mml_getval_str(doc, node);
    SprDesc d{};
    for (NodeIdx c = mml_get_first_child(doc, node); c; c = mml_get_next(doc, c)) {
        const char* field = mml_get_name(doc, c);
        if (strcmp(field, "tex") == 0) {
            d.tex_name = mml_getval_str(doc, c);
        } else if (strcmp(field, "src") == 0) {
            d.source = mml_getval_rectf(doc, c);
        } else if (strcmp(field, "frames") == 0) {
            d.frames = mml_getval_uint(doc, c);
        } else if (strcmp(field, "offset") == 0) {
            d.offset = mml_getval_vec2(doc, c);
        } else if (strcmp(field, "grid") == 0) {
            Vector2 g = mml_getval_vec2(doc, c);
            d.grid[0] = _grid_coord(g.x);
            d.grid[1] = _grid_coord(g.y);
        }
    }
    if (!d.tex_name)
        LOG_ERROR("No 'tex' field in sprsheet img %s", name);
    // Required even when a grid is given; one non-zero component is enough.
    if (d.offset.x == 0.0f && d.offset.y == 0.0f)
        LOG_ERROR("No 'offset' field in sprsheet anim %s", name);
    // A missing field leaves 0 and is caught here too. Two or more frames is also what marks a
    // descriptor as an animation everywhere else.
    if (d.frames < 2)
        LOG_ERROR("No/wrong 'frames' field in sprsheet anim %s", name);
    _add(name, d);
}

// Walks the "preload" list, loading each image when `load` is set; returns
// whether the list names any image.
bool _preload(const char* list, bool load) {
    // Splitting writes terminators over the commas, so it works on a copy and leaves the
    // document's string intact.
    char* names = strclone(list);
    char* p = names;
    bool any = false;
    for (;;) {
        char* comma = strchr(p, ',');
        if (comma)
            *comma = '\0';
        // Empty items (a trailing comma) name nothing.
        if (*p) {
            // The entry itself is tested, not its value: handle 0 is stored as a null pointer, so
            // a null value is a valid result.
            DictEntry* e = dict_entry(&sprsheet_dict, p);
            if (!e)
                LOG_ERROR("Item %s in preload list is undefined!", p);
            if (load)
                _load(_desc(static_cast<SprHandle>(reinterpret_cast<uintptr_t>(e->value))));
            any = true;
        }
        if (!comma)
            break;
        p = comma + 1;
    }
    mem_free(names);
    return any;
}

const SprDesc* _sprite(SprHandle handle) {
    SprDesc* d = _desc(handle);
    if (d->frames > 1)
        LOG_ERROR("Sprite is an animation");
    _load(d);
    return d;
}

// Right and bottom both 0 mean "no size given": left and top stay, and the size comes from the
// source and the sheet scale. At scale 2, dest 100, 50, 0, 0 with a 32 by 16 source becomes 100,
// 50, 164, 82.
RectF _natural(RectF dest, const RectF& source) {
    if (dest.right == 0.0f && dest.bottom == 0.0f) {
        dest.right = dest.left + (source.right - source.left) * sprsheet_scale;
        dest.bottom = dest.top + (source.bottom - source.top) * sprsheet_scale;
    }
    return dest;
}

}  // namespace

extern "C" void sprsheet_init(const char* path) {
    if (sprsheet_open_unloaded(path))
        sprsheet_preload();
}

// Reads the sheet without loading any texture, and returns whether its preload list names an
// image, so the caller can decide when to run sprsheet_preload.
extern "C" bool sprsheet_open_unloaded(const char* path) {
    if (sprsheet_open)
        sprsheet_close();
    sprsheet_prefix = "";
    sprsheet_scale = 1.0f;

    char* text = txtfile_read(path);
    bool parsed = mml_deserialize(&sprsheet_mml, text);
    mem_free(text);
    if (!parsed)
        LOG_ERROR("Unable to parse sprsheet desc %s", path);
    MmlDocument* doc = &sprsheet_mml;
    NodeIdx root = mml_root(doc);
    if (strcmp(mml_get_name(doc, root), "sprsheet") != 0)
        LOG_ERROR("Invalid sprsheet desc %s", path);

    dict_init(&sprsheet_dict);
    // The child count is an upper bound, since a child adds at most one descriptor.
    sprsheet_descs = darray_create(sizeof(SprDesc), mml_count_children(doc, root));
    sprsheet_open = true;
    sprsheet_serials++;

    // Nodes are handled in document order. _read_img multiplies the pivot by the scale read so
    // far, so "scale" has to come before the images with a centre; "prefix" may stand anywhere, as
    // it is used only when a texture loads.
    for (NodeIdx c = mml_get_first_child(doc, root); c; c = mml_get_next(doc, c)) {
        const char* name = mml_get_name(doc, c);
        if (strcmp(name, "scale") == 0)
            sprsheet_scale = mml_getval_float(doc, c);
        else if (strcmp(name, "img") == 0)
            _read_img(c);
        else if (strcmp(name, "anim") == 0)
            _read_anim(c);
        else if (strcmp(name, "prefix") == 0)
            sprsheet_prefix = mml_getval_str(doc, c);
    }

    // Looked up after the loop because the list may name images defined below it. Passing false
    // still checks that every listed name exists.
    NodeIdx preload = mml_get_child(doc, root, "preload");
    return preload && _preload(mml_getval_str(doc, preload), false);
}

extern "C" void sprsheet_preload(void) {
    NodeIdx preload = sprsheet_open ? mml_get_child(&sprsheet_mml, mml_root(&sprsheet_mml), "preload") : 0;
    if (preload)
        _preload(mml_getval_str(&sprsheet_mml, preload), true);
}

extern "C" void sprsheet_close(void) {
    if (!sprsheet_open)
        return;
    SprDesc* d = static_cast<SprDesc*>(sprsheet_descs.data);
    // Each descriptor made its own tex_load call, so each frees its own texture, even if two share
    // a file name. Textures of an earlier video generation are skipped, because their handles mean
    // nothing in the present table.
    for (uint32_t i = 0; i < sprsheet_descs.size; ++i)
        if (_tex_current(&d[i]))
            tex_free(d[i].tex);
    darray_free(&sprsheet_descs);
    dict_free(&sprsheet_dict);
    mml_free(&sprsheet_mml);
    sprsheet_prefix = "";
    sprsheet_open = false;
}

extern "C" uint32_t sprsheet_serial(void) { return sprsheet_serials; }

// Tests the range only; compare sprsheet_serial as well to tell whether the handle came from this
// sheet.
extern "C" bool sprsheet_handle_live(SprHandle handle) {
    return sprsheet_open && handle < sprsheet_descs.size;
}

extern "C" bool sprsheet_is_anim(SprHandle handle) { return _desc(handle)->frames > 1; }

extern "C" SprHandle sprsheet_get_handle(const char* name) {
    DictEntry* e = sprsheet_open ? dict_entry(&sprsheet_dict, name) : nullptr;
    if (!e)
        LOG_ERROR("Sprite %s does not exist", name);
    return static_cast<SprHandle>(reinterpret_cast<uintptr_t>(e->value));
}

extern "C" void sprsheet_get_ex_h(SprHandle handle, TexHandle* tex, RectF* source, Vector2* pivot) {
    const SprDesc* d = _sprite(handle);
    *tex = d->tex;
    *source = d->source;
    if (pivot)
        *pivot = d->pivot;
}

extern "C" void sprsheet_get_h(SprHandle handle, TexHandle* tex, RectF* source) {
    sprsheet_get_ex_h(handle, tex, source, nullptr);
}

extern "C" void sprsheet_get_ex(const char* name, TexHandle* tex, RectF* source, Vector2* pivot) {
    sprsheet_get_ex_h(sprsheet_get_handle(name), tex, source, pivot);
}

extern "C" void sprsheet_get(const char* name, TexHandle* tex, RectF* source) {
    sprsheet_get_ex_h(sprsheet_get_handle(name), tex, source, nullptr);
}

// Gives the texture and the rectangle of one frame, counting from 0 along each row and then down.
extern "C" void sprsheet_get_anim_h(SprHandle handle, uint32_t frame, TexHandle* tex, RectF* rect) {
    SprDesc* d = _desc(handle);
    if (d->frames < 2)
        LOG_ERROR("Anim is a sprite");
    // Has to come before the column count, which uses the texture size recorded by the load.
    _load(d);
    *tex = d->tex;
    if (frame >= d->frames)
        LOG_ERROR("Trying to get %u frame out of %u", frame, d->frames);

    uint32_t columns;
    // Both grid values must be non-zero for the grid to be used, but only the columns enter the
    // calculation; the row count sets no limit.
    if (d->grid[0] != 0 && d->grid[1] != 0) {
        columns = d->grid[0];
    } else {
        // Whole offsets that fit between the source's left edge and the texture's right edge: a
        // 256 wide texture, left 0 and offset 60 give 4.27, so 4 columns.
        float fit = (d->tex_size[0] - d->source.left) / d->offset.x;
        // An offset of 0 across fits no column either (an infinite or NaN fit).
        if (!std::isfinite(fit) || fit < 1.0f)
            LOG_ERROR("Anim in texture %s has a really weird size/place", d->tex_name);
        columns = fit >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(fit);
    }
    // With 4 columns, frame 6 lies in row 1, column 2; a source of 0, 0, 60, 40 then gives 120,
    // 40, 180, 80.
    uint32_t row = frame / columns;
    uint32_t column = frame % columns;
    float w = d->source.right - d->source.left;
    float h = d->source.bottom - d->source.top;
    rect->left = d->source.left + static_cast<float>(column) * w;
    rect->top = d->source.top + static_cast<float>(row) * h;
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
}

extern "C" void sprsheet_get_anim(const char* name, uint32_t frame, TexHandle* tex, RectF* rect) {
    sprsheet_get_anim_h(sprsheet_get_handle(name), frame, tex, rect);
}

extern "C" uint32_t sprsheet_get_anim_frames_h(SprHandle handle) {
    const SprDesc* d = _desc(handle);
    if (d->frames < 2)
        LOG_ERROR("Anim is a sprite");
    return d->frames;
}

extern "C" uint32_t sprsheet_get_anim_frames(const char* name) {
    return sprsheet_get_anim_frames_h(sprsheet_get_handle(name));
}

extern "C" void spr_draw(const char* name, uint32_t layer, RectF dest, Color tint) {
    spr_draw_h(sprsheet_get_handle(name), layer, dest, tint);
}

extern "C" void spr_draw_h(SprHandle handle, uint32_t layer, RectF dest, Color tint) {
    TexHandle tex;
    RectF source;
    sprsheet_get_h(handle, &tex, &source);
    dest = _natural(dest, source);
    video_draw_rect(tex, layer, &source, &dest, tint);
}

extern "C" void spr_draw_anim(const char* name, uint32_t frame, uint32_t layer, RectF dest, Color tint) {
    spr_draw_anim_h(sprsheet_get_handle(name), frame, layer, dest, tint);
}

extern "C" void spr_draw_anim_h(SprHandle handle, uint32_t frame, uint32_t layer, RectF dest, Color tint) {
    TexHandle tex;
    RectF source;
    sprsheet_get_anim_h(handle, frame, &tex, &source);
    dest = _natural(dest, source);
    video_draw_rect(tex, layer, &source, &dest, tint);
}

extern "C" void spr_draw_cntr(const char* name, uint32_t layer, Vector2 pos, float rotation, float scale,
                              Color tint) {
    spr_draw_cntr_h(sprsheet_get_handle(name), layer, pos, rotation, scale, tint);
}

extern "C" void spr_draw_cntr_h(SprHandle handle, uint32_t layer, Vector2 pos, float rotation, float scale,
                                Color tint) {
    TexHandle tex;
    RectF source;
    Vector2 pivot;
    sprsheet_get_ex_h(handle, &tex, &source, &pivot);
    // Turns the pivot with the sprite and moves pos from the pivot point to the middle of the
    // image. A pivot of 12, 0 at a quarter turn shifts pos by 0, 12. The sheet scale is already in
    // the pivot.
    if (pivot.x != 0.0f || pivot.y != 0.0f) {
        float c = std::cos(rotation);
        float s = std::sin(rotation);
        pos.x += c * pivot.x - s * pivot.y;
        pos.y += s * pivot.x + c * pivot.y;
    }
    gfx_draw_textured_rect(tex, layer, &source, &pos, rotation, scale * sprsheet_scale, tint);
}

extern "C" void spr_draw_anim_cntr(const char* name, uint32_t frame, uint32_t layer, Vector2 pos,
                                   float rotation, float scale, Color tint) {
    spr_draw_anim_cntr_h(sprsheet_get_handle(name), frame, layer, pos, rotation, scale, tint);
}

extern "C" void spr_draw_anim_cntr_h(SprHandle handle, uint32_t frame, uint32_t layer, Vector2 pos,
                                     float rotation, float scale, Color tint) {
    TexHandle tex;
    RectF rect;
    sprsheet_get_anim_h(handle, frame, &tex, &rect);
    gfx_draw_textured_rect(tex, layer, &rect, &pos, rotation, scale * sprsheet_scale, tint);
}

extern "C" void spr_draw_xy_h(SprHandle handle, bool anim, uint32_t frame, uint32_t layer,
                              const SprPlacement* at) {
    TexHandle tex;
    RectF source;
    // Stays zero for animations, which have no pivot, so they are centred on their middle.
    Vector2 pivot = {0.0f, 0.0f};
    if (anim)
        sprsheet_get_anim_h(handle, frame, &tex, &source);
    else
        sprsheet_get_ex_h(handle, &tex, &source, &pivot);
    RectF dest = at->dest;
    if (at->centered) {
        // When centred, only left and top of the destination count, as the point where the pivot
        // goes; right and bottom are ignored.
        Vector2 pos = {dest.left, dest.top};
        // Scaled per axis before the rotation, so that the pivot follows the stretched image.
        float px = pivot.x * at->scale_x, py = pivot.y * at->scale_y;
        float c = std::cos(at->rotation), s = std::sin(at->rotation);
        pos.x += c * px - s * py;
        pos.y += s * px + c * py;
        // The size carries the sheet scale alone, because scale_x and scale_y are handed to the
        // draw call separately.
        dest = gfx_centered_dest(&pos, (source.right - source.left) * sprsheet_scale,
                                 (source.bottom - source.top) * sprsheet_scale);
    } else {
        dest = _natural(dest, source);
    }
    gfx_draw_textured_rect_xy(tex, layer, &source, &dest, at->rotation, at->scale_x, at->scale_y, at->tint);
}
