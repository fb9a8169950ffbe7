// Turns the object layers of a Tiled map into MML text and counts the objects in such text. The
// tree is built in memory from the top down: the map's size and properties first, then one flat
// list of objects, each with its fields and its own properties nested below it. It is then
// serialized into a string the caller owns. Counting parses the text afresh, so it shares no state
// with the writing.
#define MEM_FILE "tools\\tmx2btm\\objects"

#include "objects.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "memory.h"
#include "mml.h"

namespace tmx2btm {

namespace {

// Whole numbers as integers, others with every digit a float needs.
std::string _number(double v) {
    // Nine significant digits bring any float back exactly: 16 gives "16", 0.1 gives "0.1". From
    // ten digits on, a whole number takes an exponent, 1234567890 becoming 1.23456789e+09. Even
    // with sign and exponent the text fits the buffer.
    char text[32];
    snprintf(text, sizeof text, "%.9g", v);
    return text;
}

double _checked(const tinyxml2::XMLElement* o, const char* name, double fallback) {
    double v = o->DoubleAttribute(name, fallback);
    // The parser can yield a NaN or an infinity from text such as "nan" or "inf", which would
    // otherwise be written out as a coordinate.
    if (!std::isfinite(v))
        throw Refused{"object " + std::string(o->Attribute("id") ? o->Attribute("id") : "?") + " has a " + name +
                      " that is not a number"};
    return v;
}

NodeIdx _add(MmlDocument* doc, NodeIdx parent, const char* name, const std::string& value) {
    NodeIdx n = mml_node(doc, name, value.c_str());
    mml_append(doc, parent, n);
    return n;
}

// ( properties _ ( property NAME ( type T ) ( value V ) ) ... ), in file
// order; a class property holds its members as properties of its own.
void _properties(MmlDocument* doc, NodeIdx parent, const tinyxml2::XMLElement* owner) {
    const tinyxml2::XMLElement* props = owner->FirstChildElement("properties");
    if (!props)
        return;
    NodeIdx list = _add(doc, parent, "properties", "_");
    for (const tinyxml2::XMLElement* p = props->FirstChildElement("property"); p;
         p = p->NextSiblingElement("property")) {
        NodeIdx n = _add(doc, list, "property", p->Attribute("name") ? p->Attribute("name") : "");
        // Tiled leaves the type out for plain strings.
        std::string type = p->Attribute("type") ? p->Attribute("type") : "string";
        _add(doc, n, "type", type);
        if (type == "class") {
            if (p->Attribute("propertytype"))
                _add(doc, n, "class", p->Attribute("propertytype"));
            // The property element is itself the owner here, since its members sit in a properties
            // element inside it. A class without members gets no list.
            _properties(doc, n, p);
            continue;
        }
        // Multi-line strings keep their text in the element, not the attribute.
        const char* value = p->Attribute("value") ? p->Attribute("value") : (p->GetText() ? p->GetText() : "");
        _add(doc, n, "value", value);
    }
}

// A shape is told by its child element, and those are tried before the gid. An object with neither
// is a rectangle, which Tiled does not mark. The result is a string literal, so it outlives the
// call.
const char* _shape(const tinyxml2::XMLElement* o) {
    for (const char* s : {"point", "ellipse", "polygon", "polyline", "text"})
        if (o->FirstChildElement(s))
            return s;
    return o->Attribute("gid") ? "tile" : "rectangle";
}

}  // namespace

// The document is freed however the conversion ends: a refusal throws.
struct Document {
    MmlDocument doc;
    Document() { mml_empty(&doc); }
    ~Document() { mml_free(&doc); }
};

std::string objects_mml(const tinyxml2::XMLElement* map, const std::string& source) {
    Document d;
    MmlDocument& doc = d.doc;
    NodeIdx root = mml_root(&doc);
    mml_set_name(&doc, root, "map");
    mml_setval_str(&doc, root, source.c_str());
    for (const char* dim : {"width", "height", "tilewidth", "tileheight"})
        _add(&doc, root, dim, std::to_string(map->UnsignedAttribute(dim, 0)));
    _properties(&doc, root, map);
    NodeIdx objects = _add(&doc, root, "objects", "_");
    for (const tinyxml2::XMLElement* g = map->FirstChildElement("objectgroup"); g;
         g = g->NextSiblingElement("objectgroup")) {
        for (const tinyxml2::XMLElement* o = g->FirstChildElement("object"); o; o = o->NextSiblingElement("object")) {
            // Objects of all layers share one list; the layer child keeps which one each came
            // from.
            NodeIdx n = _add(&doc, objects, "object", std::to_string(o->UnsignedAttribute("id", 0)));
            _add(&doc, n, "name", o->Attribute("name") ? o->Attribute("name") : "");
            // Tiled 1.9 renamed an object's "type" to "class".
            const char* type = o->Attribute("class") ? o->Attribute("class") : o->Attribute("type");
            _add(&doc, n, "type", type ? type : "");
            _add(&doc, n, "layer", g->Attribute("name") ? g->Attribute("name") : "");
            const char* shape = _shape(o);
            _add(&doc, n, "shape", shape);
            _add(&doc, n, "x", _number(_checked(o, "x", 0)));
            _add(&doc, n, "y", _number(_checked(o, "y", 0)));
            _add(&doc, n, "width", _number(_checked(o, "width", 0)));
            _add(&doc, n, "height", _number(_checked(o, "height", 0)));
            _add(&doc, n, "rotation", _number(_checked(o, "rotation", 0)));
            // The gid is written as stored, with Tiled's flip flags in its top bits: 2147483649 is
            // tile 1 flipped horizontally. It has to be read as unsigned to keep them.
            if (o->Attribute("gid"))
                _add(&doc, n, "gid", std::to_string(o->UnsignedAttribute("gid", 0)));
            if (strcmp(shape, "polygon") == 0 || strcmp(shape, "polyline") == 0) {
                // The child is there, because the shape was named after finding it.
                const char* points = o->FirstChildElement(shape)->Attribute("points");
                _add(&doc, n, "points", points ? points : "");
            } else if (strcmp(shape, "text") == 0) {
                const char* text = o->FirstChildElement("text")->GetText();
                _add(&doc, n, "text", text ? text : "");
            }
            _properties(&doc, n, o);
        }
    }
    char* text = mml_serialize(&doc);
    std::string out = text;
    // The serialized text is a separate allocation that the document's destructor does not cover,
    // so it is released once copied.
    mem_free(text);
    return out;
}

long objects_mml_count(const std::string& text) {
    MmlDocument doc;
    if (!mml_deserialize(&doc, text.c_str()))
        return -1;
    // Only direct children of the list count; the fields and properties inside an object do not.
    long n = mml_count_children(&doc, mml_get_child(&doc, mml_root(&doc), "objects"));
    mml_free(&doc);
    return n;
}

}  // namespace tmx2btm
