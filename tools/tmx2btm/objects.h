// The objects file tmx2btm writes beside a map: every object of the map's
// object layers with all Tiled keeps of it (a BTM0 file holds only an
// object's id and tile), and the map's own properties, as an MML document.
#ifndef TREVAN_TMX2BTM_OBJECTS_H
#define TREVAN_TMX2BTM_OBJECTS_H

#include <string>

#include <tinyxml2.h>

namespace tmx2btm {

// The MML text of the objects file of `map` (the <map> element); `source`
// names the map in its root. Throws Refused for a number that is not one.
std::string objects_mml(const tinyxml2::XMLElement* map, const std::string& source);

// The number of objects an objects file's text lists, or -1 when the text
// does not read as MML (for checking the tool's own output).
long objects_mml_count(const std::string& text);

}  // namespace tmx2btm

#endif
