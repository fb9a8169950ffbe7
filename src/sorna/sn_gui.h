/* The `gui` script table: the default style, init and close, and the
   label, button, switch and slider widgets with their stored states. */
#ifndef TREVAN_SN_GUI_H
#define TREVAN_SN_GUI_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers `gui`; called by sorna_open_system after the run-state tables. */
int sorna_open_gui(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
