# Browser build with Debian's emscripten package: its own CMake platform file, found beside the emcc that
# is on PATH. Emscripten's ports (SDL2 and the like) are downloaded on demand, so the web backend uses none.
find_program(TOVELMI_EMCC NAMES emcc)
if(NOT TOVELMI_EMCC)
  message(FATAL_ERROR "emcc not found: tools/setup-debian.sh --web installs Debian's emscripten")
endif()
file(REAL_PATH ${TOVELMI_EMCC} tovelmi_emcc_real)
get_filename_component(tovelmi_emscripten_root ${tovelmi_emcc_real} DIRECTORY)
include(${tovelmi_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

# The link step runs Emscripten's JavaScript optimiser on node, which needs Debian's acorn; a node that is
# not Debian's own does not look in Debian's module folder by itself.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# Programs that a build step runs are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
