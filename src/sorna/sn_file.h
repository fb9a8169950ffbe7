/* The `file` script table: exists, read and write of whole text files. */
#ifndef TREVAN_SN_FILE_H
#define TREVAN_SN_FILE_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_file(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
