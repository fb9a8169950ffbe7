/* Saved files in the browser build: the page's storage (IndexedDB through
   Emscripten's IDBFS, mounted at /save by web/shell.js) keeps a copy of
   every file the game replaces, under its absolute path; before the game
   starts the page copies them back over the packed game's files.
   Implemented in web/library_trevan.js. */
#ifndef TREVAN_WEB_STORAGE_H
#define TREVAN_WEB_STORAGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the file at path into the storage and writes the storage back to
   IndexedDB (in the background). */
void web_storage_keep(const char* path);

#ifdef __cplusplus
}
#endif

#endif
