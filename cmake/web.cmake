# Link settings of the browser build (emcmake; scripts/web.sh drives it).
# trevan.js and trevan.wasm are the engine for every game: the page packs a
# game folder beside them and starts it in /game.
#
# ASYNCIFY lets the engine's own loop (and a game's loop around
# video.present) give the browser control every frame, through Lua's pcall
# too; its saved stack is made roomy for deep script calls.
target_link_options(trevan PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=1048576
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  -sLEGACY_GL_EMULATION=1
  -sFETCH=1
  -sFORCE_FILESYSTEM=1 -lidbfs.js
  -sEXIT_RUNTIME=1
  -sEXPORTED_RUNTIME_METHODS=FS,ENV,addRunDependency,removeRunDependency
  --js-library ${CMAKE_SOURCE_DIR}/web/library_trevan.js)
set_property(TARGET trevan APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/library_trevan.js)
