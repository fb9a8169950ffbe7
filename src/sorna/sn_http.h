/* The `http` script table: GET and POST requests answered through a
   callback in a later frame. */
#ifndef TREVAN_SN_HTTP_H
#define TREVAN_SN_HTTP_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_http(lua_State* l);
/* Drops the answers still to come: called before the state closes, so that
   no callback runs into it. */
void sn_http_close(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
