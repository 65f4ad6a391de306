# The browser build (emcmake): the same sources against the libraries that scripts/web-deps built
# for WebAssembly, linked as object files.
set(ROLLMERGE_WEB_DEPS "" CACHE PATH "Prefix of the WebAssembly libraries (scripts/web-deps)")
if(NOT EXISTS "${ROLLMERGE_WEB_DEPS}/lib/libSDL2.a")
  message(FATAL_ERROR "ROLLMERGE_WEB_DEPS must name the prefix scripts/web-deps printed")
endif()
set(D ${ROLLMERGE_WEB_DEPS})

add_library(web_deps INTERFACE)
target_include_directories(web_deps SYSTEM INTERFACE ${CMAKE_SOURCE_DIR}/engine/platform/web_include
  ${D}/include ${D}/include/SDL2 ${D}/include/bullet ${D}/include/freetype2)
target_link_libraries(web_deps INTERFACE ${D}/lib/libSDL2_mixer.a ${D}/lib/libSDL2.a
  ${D}/lib/libBulletDynamics.a ${D}/lib/libBulletCollision.a ${D}/lib/libLinearMath.a
  ${D}/lib/libfreetype.a ${D}/lib/libpng.a ${D}/lib/libz.a ${D}/lib/libsqlite3.a)
target_compile_definitions(web_deps INTERFACE GLM_FORCE_XYZW_ONLY GLM_ENABLE_EXPERIMENTAL
  ROLLMERGE_CONTENT_DIR="${CMAKE_SOURCE_DIR}/content")
target_include_directories(web_deps INTERFACE ${CMAKE_SOURCE_DIR})
# clang 14 names the coroutine header it is given; clang alone flags a field gcc lets be.
target_compile_options(web_deps INTERFACE -Wno-deprecated-experimental-coroutine
  -Wno-unused-private-field)
# EM_ASM's JavaScript names its arguments $0, $1...
target_compile_options(web_deps INTERFACE -Wno-dollar-in-identifier-extension)
# Content errors arrive as exceptions (JSON parsing, throwing handlers) and are caught and logged;
# emscripten's default would abort on the first throw.
target_compile_options(web_deps INTERFACE -fexceptions)
target_link_options(web_deps INTERFACE -fexceptions)
target_link_options(web_deps INTERFACE -sALLOW_MEMORY_GROWTH=1 -sUSE_WEBGL2=1 -sMIN_WEBGL_VERSION=2
  -sMAX_WEBGL_VERSION=2 -sTOTAL_STACK=1048576)

# Desktop-only files end in _native.cpp; browser-only ones start with web_.
file(GLOB_RECURSE ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.cpp)
list(FILTER ENGINE_SOURCES EXCLUDE REGEX "_native\\.cpp$")
file(GLOB_RECURSE GAME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/game/*.cpp)
file(GLOB APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp)
list(FILTER APP_SOURCES EXCLUDE REGEX ".*/(main|web_[^/]*)\\.cpp$")
add_library(engine OBJECT ${ENGINE_SOURCES})
add_library(game OBJECT ${GAME_SOURCES})
add_library(app OBJECT ${APP_SOURCES})
foreach(t engine game app)
  target_link_libraries(${t} PUBLIC web_deps)
endforeach()
set(ROLLMERGE_ALL_OBJECTS $<TARGET_OBJECTS:engine> $<TARGET_OBJECTS:game> $<TARGET_OBJECTS:app>)

# The page's game: content and the bundled fonts (DejaVu Sans, and Comfortaa for the titles,
# buttons and numbers) preloaded into its file system. The fonts are cut to the glyphs a player
# can meet (Latin-1, typographic punctuation and the symbols the scenes use) and lose their
# hinting, which the rasteriser does not need: a quarter of the page's download otherwise.
set(FONT_DIR /usr/share/fonts/truetype/dejavu)
set(DISPLAY_FONT_DIR /usr/share/fonts/truetype/comfortaa)
find_program(PYFTSUBSET pyftsubset REQUIRED)
set(FONT_GLYPHS "U+0020-007E,U+00A0-00FF,U+2013-2014,U+2018-201D,U+2022,U+2026,U+2212,U+2699,U+2713,U+2715")
set(WEB_FONTS)
foreach(f ${FONT_DIR}/DejaVuSans.ttf ${FONT_DIR}/DejaVuSans-Bold.ttf
    ${DISPLAY_FONT_DIR}/Comfortaa-Regular.ttf ${DISPLAY_FONT_DIR}/Comfortaa-Bold.ttf)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: install fonts-dejavu-core and fonts-comfortaa")
  endif()
  get_filename_component(name ${f} NAME)
  set(out ${CMAKE_BINARY_DIR}/fonts/${name})
  add_custom_command(OUTPUT ${out} DEPENDS ${f}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fonts
    COMMAND ${PYFTSUBSET} ${f} --unicodes=${FONT_GLYPHS} --no-hinting --layout-features=kern,liga
            --output-file=${out}
    COMMENT "Cutting ${name} to the glyphs the game uses" VERBATIM)
  list(APPEND WEB_FONTS ${out})
endforeach()
add_custom_target(web_fonts DEPENDS ${WEB_FONTS})
add_executable(rollmerge ${CMAKE_SOURCE_DIR}/app/web_main.cpp ${CMAKE_SOURCE_DIR}/app/web_probe.cpp
  ${ROLLMERGE_ALL_OBJECTS})
target_link_libraries(rollmerge PRIVATE web_deps)
target_link_options(rollmerge PRIVATE -lidbfs.js -sFORCE_FILESYSTEM=1
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/app/web/pre.js"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/content"
  "SHELL:--preload-file ${CMAKE_BINARY_DIR}/fonts@/fonts"
  -sEXPORTED_RUNTIME_METHODS=ccall,FS -sEXIT_RUNTIME=0
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/app/web/library.js"
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=rollmerge_link_sdl_helpers)
set_property(TARGET rollmerge APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/app/web/pre.js
  ${CMAKE_SOURCE_DIR}/app/web/library.js ${WEB_FONTS})
add_dependencies(rollmerge web_fonts)
add_custom_command(TARGET rollmerge POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/app/web/index.html
          ${CMAKE_BINARY_DIR}/index.html)

# The same game headless under node, on the real file system (autoplay, frame runs).
add_executable(rollmerge_node ${CMAKE_SOURCE_DIR}/app/main.cpp ${ROLLMERGE_ALL_OBJECTS})
target_link_libraries(rollmerge_node PRIVATE web_deps)
# Its objects are the page's, optimised already; the link-time optimiser is kept for the page.
target_link_options(rollmerge_node PRIVATE -sNODERAWFS=1 -sEXIT_RUNTIME=1 -O1)

if(ROLLMERGE_TESTS)
  # Every test folder in one binary: each browser binary links the whole game, and its link
  # (wasm-ld and the optimiser) costs far more than running its tests.
  set(WEB_TEST_DIRS engine/scene engine/runtime engine/content engine/platform engine/audio
    engine/registration
    engine/physics engine/render engine/input engine/ui engine/tween game/core game/board
    game/roll game/economy game/fx game/battle game/props app)
  set(web_test_srcs)
  foreach(dir ${WEB_TEST_DIRS})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
    list(APPEND web_test_srcs ${srcs})
  endforeach()
  add_executable(rollmerge_tests ${web_test_srcs} ${CMAKE_SOURCE_DIR}/tests/support/fixture.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/scene_fixture.cpp ${ROLLMERGE_ALL_OBJECTS})
  target_include_directories(rollmerge_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # The tests drive the optimised game; their own bodies need no optimiser.
  target_compile_options(rollmerge_tests PRIVATE -O0)
  target_compile_definitions(rollmerge_tests PRIVATE ROLLMERGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ROLLMERGE_BINARY_DIR="${CMAKE_BINARY_DIR}" ROLLMERGE_TEST_WITH_GAME=1)
  target_link_libraries(rollmerge_tests PRIVATE web_deps ${D}/lib/libgmock.a
    ${D}/lib/libgtest_main.a ${D}/lib/libgtest.a)
  # The objects are optimised already; the link-time optimiser would only slow the test build.
  target_link_options(rollmerge_tests PRIVATE -sNODERAWFS=1 -sEXIT_RUNTIME=1 -O1
    "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/tools/web/gtest-env.js")
  set_property(TARGET rollmerge_tests APPEND PROPERTY LINK_DEPENDS
    ${CMAKE_SOURCE_DIR}/tools/web/gtest-env.js)
  add_custom_target(web_tests DEPENDS rollmerge_tests)
endif()
