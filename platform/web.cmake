# The browser build: the program with the canvas back end as kalvorn.js and
# kalvorn.wasm, the presets built into it where an installed program has
# them, the page that shows it, and the gravity benchmark page.
# Built with Debian's Emscripten; nothing is fetched from the network.
list(REMOVE_ITEM CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/window.cpp
  ${CMAKE_SOURCE_DIR}/platform/png.cpp
  ${CMAKE_SOURCE_DIR}/platform/native.cpp)

option(WEBSIMD "WebAssembly SIMD (results stay bit-identical)" ON)
if(WEBSIMD)
  add_compile_options(-msimd128)
endif()

add_library(kalvorncore STATIC ${CORE_SOURCES})
target_include_directories(kalvorncore PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
include(platform/platform.cmake)

# Asyncify lets the key waits and the delay give the thread to the browser;
# its saved stack must hold the deepest wait (a key read inside a run).
set(WEBLINK -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web -sEXIT_RUNTIME=1 -sEXPORTED_FUNCTIONS=_main,_malloc,_free)

# the page's folder: build-web/ itself from make web, else the build tree
set(WEBOUT ${CMAKE_BINARY_DIR} CACHE PATH "folder of the page and its files")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${WEBOUT})

add_executable(kalvorn engine/main.cpp)
target_link_libraries(kalvorn PRIVATE kalvorncore)
target_link_options(kalvorn PRIVATE ${WEBLINK} -lidbfs.js -sFORCE_FILESYSTEM=1
  "SHELL:--embed-file ${CMAKE_SOURCE_DIR}/examples@/usr/share/kalvorn/presets")
set_target_properties(kalvorn PROPERTIES SUFFIX ".js")
set_property(TARGET kalvorn APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/examples)

add_executable(bench bench/web/gravity.cpp)
target_link_libraries(bench PRIVATE kalvorncore)
target_link_options(bench PRIVATE -sENVIRONMENT=web -sEXIT_RUNTIME=1)
set_target_properties(bench PROPERTIES SUFFIX ".js")

foreach(page index.html bench.html)
  configure_file(${CMAKE_SOURCE_DIR}/platform/web/${page} ${WEBOUT}/${page} COPYONLY)
endforeach()
