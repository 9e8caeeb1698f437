# The platform layer's build pieces: the 8 x 16 font, generated at build time
# from the Debian console font into the build tree.
set(KALVORN_FONT /usr/share/consolefonts/Uni2-VGA16.psf.gz CACHE FILEPATH
  "PSF1 console font (8 x 16) embedded as the screen font")
if(NOT EXISTS ${KALVORN_FONT})
  message(FATAL_ERROR "font ${KALVORN_FONT} not found: install console-setup-linux (scripts/deps)")
endif()
set(KALVORN_FONT_H ${CMAKE_BINARY_DIR}/generated/font8x16.h)
add_custom_command(
  OUTPUT ${KALVORN_FONT_H}
  COMMAND ${CMAKE_COMMAND} -DIN=${KALVORN_FONT} -DOUT=${KALVORN_FONT_H}
          -P ${CMAKE_SOURCE_DIR}/platform/genfont.cmake
  DEPENDS ${KALVORN_FONT} ${CMAKE_SOURCE_DIR}/platform/genfont.cmake
  COMMENT "Generating the screen font"
  VERBATIM)
add_custom_target(kalvornfont DEPENDS ${KALVORN_FONT_H})
add_dependencies(kalvorncore kalvornfont)
target_sources(kalvorncore PRIVATE ${KALVORN_FONT_H})
