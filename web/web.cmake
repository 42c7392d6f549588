# The web build: each program of the show as a WebAssembly module in
# KORVALIN_WEB_DIR, beside the page and its driver. Configured with the
# toolchain file wasm32-wasi.cmake (make web does it).
set(KORVALIN_TESTS OFF)
set(KORVALIN_WEB_DIR ${CMAKE_BINARY_DIR}/page CACHE PATH "Where the page's files go")
file(MAKE_DIRECTORY ${KORVALIN_WEB_DIR})
add_compile_options(-O2)
find_program(KORVALIN_WASM_OPT wasm-opt REQUIRED)

# The imports at which a module suspends: only the calls under them are
# instrumented, which costs well under a kilobyte a module.
set(KORVALIN_SUSPENDING_IMPORTS korvalin.retrace,korvalin.run)

# korvalin_web_module(target name SOURCES ... LIBS ... [DIR dir]): NAME.wasm
# for the page (or in DIR).
function(korvalin_web_module target name)
  cmake_parse_arguments(P "" "DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT P_DIR)
    set(P_DIR ${KORVALIN_WEB_DIR})
    set_property(GLOBAL APPEND PROPERTY KORVALIN_WEB_PROGRAMS ${name})
  endif()
  file(MAKE_DIRECTORY ${P_DIR})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS} services services_guest)
  # A reactor: the page calls its start once, then its exports as it needs.
  target_link_options(${target} PRIVATE -mexec-model=reactor -Wl,-z,stack-size=1048576)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .wasm
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KORVALIN_WASM_OPT} -O2 --asyncify --pass-arg=asyncify-imports@${KORVALIN_SUSPENDING_IMPORTS}
            --strip-debug --strip-producers $<TARGET_FILE:${target}> -o ${P_DIR}/${name}.wasm
    VERBATIM)
endfunction()

# The page and its driver, with the list of programs the build made.
function(korvalin_web_page)
  get_property(programs GLOBAL PROPERTY KORVALIN_WEB_PROGRAMS)
  get_target_property(launcher launcher OUTPUT_NAME)
  list(REMOVE_ITEM programs ${launcher})
  list(SORT programs)
  list(PREPEND programs ${launcher})  # the first one is the show
  list(JOIN programs " " KORVALIN_WEB_PROGRAMS)
  configure_file(${PROJECT_SOURCE_DIR}/web/index.html.in ${KORVALIN_WEB_DIR}/index.html @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/docs/card.png ${KORVALIN_WEB_DIR}/card.png COPYONLY)  # link previews
  foreach(script korvalin.js program.js picture.js timeline.js)
    configure_file(${PROJECT_SOURCE_DIR}/web/${script} ${KORVALIN_WEB_DIR}/${script} COPYONLY)
  endforeach()
endfunction()

# The tests' faulty modules, kept out of the page's folder.
foreach(guest trap_guest nest_guest hang_guest)
  korvalin_web_module(${guest} ${guest} SOURCES ${PROJECT_SOURCE_DIR}/web/tests/${guest}.cpp
                      DIR ${CMAKE_BINARY_DIR}/test-modules)
endforeach()

# korvalin_page_module(target name SOURCES ... [LIBS ...] [INCLUDES ...]):
# one of the page's own modules, NAME.wasm, a reactor the page calls.
function(korvalin_page_module target name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  target_include_directories(${target} PRIVATE ${P_INCLUDES})
  target_link_options(${target} PRIVATE -mexec-model=reactor)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .wasm
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KORVALIN_WASM_OPT} -O2 --strip-debug --strip-producers $<TARGET_FILE:${target}>
            -o ${KORVALIN_WEB_DIR}/${name}.wasm
    VERBATIM)
endfunction()

# The screen's place on the canvas and the CRT look, by the rules the
# native window follows. It imports nothing.
korvalin_page_module(placement placement SOURCES ${PROJECT_SOURCE_DIR}/web/placement.cpp LIBS device_core)

# The native host's command table, the rules of pause, step, next part and
# seeks, and its screenshots, so that the page follows them, not a copy.
korvalin_page_module(page_host host SOURCES ${PROJECT_SOURCE_DIR}/services/web/host.cpp
                     ${PROJECT_SOURCE_DIR}/monitor/commands.cpp ${PROJECT_SOURCE_DIR}/monitor/frame.cpp
                     ${PROJECT_SOURCE_DIR}/web/screenshot.cpp ${PROJECT_SOURCE_DIR}/web/png_write.cpp
                     LIBS show_timeline INCLUDES ${PROJECT_SOURCE_DIR}/monitor ${PROJECT_SOURCE_DIR}/web)

# The show's spans, names, WHENs and speeds from device/'s one table.
korvalin_page_module(timeline timeline SOURCES ${PROJECT_SOURCE_DIR}/web/timeline.cpp LIBS show_timeline)
