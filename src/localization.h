/* Localization: the game passes every text it shows through loc_str, which
   gives the selected language's translation, or the text itself.

   A language file is an MML document whose top-level nodes map source texts
   (names) to translations (values). While recording, every text asked for is
   noted, and loc_close adds the new ones to "base.loc" in the working folder
   (root "lang" valued "base", each entry the text as name and value), so
   translators get the complete list. */
#ifndef TREVAN_LOCALIZATION_H
#define TREVAN_LOCALIZATION_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts recording the texts asked for, unless no_base is true. path is
   not used. */
void loc_init(const char* path, bool no_base);
/* Selects a language file; "base" turns translation off. Selecting the
   selected file again does nothing. */
void loc_select(const char* lang_path);
/* The translation of text, or text itself when no language is selected or
   the language lacks it (with a warning). A translation stays valid until
   the language changes. */
const char* loc_str(const char* text);
/* Adds the recorded texts to "base.loc", forgets the language and stops
   recording. */
void loc_close(void);

#ifdef __cplusplus
}
#endif

#endif
