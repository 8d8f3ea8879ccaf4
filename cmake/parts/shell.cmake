# The window shell and the program: the pages embedded from web/dist, GTK + WebKitGTK.

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# Whether OpenGL is drawn by the processor (src/shell/gtk/software_gl.h).
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
# Reads the large messages pages post (pasted images as Base64) in milliseconds.
find_package(simdjson REQUIRED)

# The embedded pages. The tool keeps compressed files in a cache keyed by their contents and
# only rewrites the generated source when it changes, so rebuilding recompresses nothing.
add_executable(korimel-embed-assets tools/embed-assets/main.cpp)
target_link_libraries(korimel-embed-assets PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)
target_compile_options(korimel-embed-assets PRIVATE ${KORIMEL_WARNINGS})

set(KORIMEL_WEB_DIST ${CMAKE_CURRENT_SOURCE_DIR}/web/dist)
set(KORIMEL_EMBEDDED_ASSETS ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)
file(GLOB_RECURSE KORIMEL_WEB_DIST_FILES CONFIGURE_DEPENDS ${KORIMEL_WEB_DIST}/*)
add_custom_command(
  OUTPUT ${KORIMEL_EMBEDDED_ASSETS}
  COMMAND korimel-embed-assets ${KORIMEL_WEB_DIST} ${CMAKE_CURRENT_BINARY_DIR}/asset-cache ${KORIMEL_EMBEDDED_ASSETS}
  DEPENDS korimel-embed-assets ${KORIMEL_WEB_DIST_FILES}
  COMMENT "Embedding the pages from web/dist"
  VERBATIM)

# What the shell computes without GTK (src/shell/ outside gtk/): asset serving, policy, the page
# bridge's protocol and its page script, the built-in operations and their grants, window state,
# the configuration. Tests link it.
file(GLOB KORIMEL_SHELL_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/bridge/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/builtins/*.cpp)
add_library(korimel_shell_logic STATIC ${KORIMEL_SHELL_CORE_SOURCES} ${KORIMEL_EMBEDDED_ASSETS})
target_link_libraries(korimel_shell_logic PUBLIC korimel_commands PkgConfig::BROTLI PRIVATE simdjson::simdjson)
target_compile_options(korimel_shell_logic PRIVATE ${KORIMEL_WARNINGS} ${KORIMEL_UNITY_WARNINGS})
set_target_properties(korimel_shell_logic PROPERTIES ${KORIMEL_UNITY})

# The GTK side (src/shell/gtk/) is compiled into the program itself (not an archive), so a
# definition of a start-up hook there replaces its weak stand-in.
file(GLOB KORIMEL_SHELL_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/gtk/*.cpp)

add_executable(korimel-desktop src/main.cpp ${KORIMEL_SHELL_GTK_SOURCES})
target_link_libraries(korimel-desktop PRIVATE korimel_shell_logic korimel_commands PkgConfig::WEBKIT PkgConfig::EGL)
target_compile_options(korimel-desktop PRIVATE ${KORIMEL_WARNINGS} ${KORIMEL_UNITY_WARNINGS})
set_target_properties(korimel-desktop PROPERTIES ${KORIMEL_UNITY})
set_target_properties(korimel-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_source_files_properties(${KORIMEL_EMBEDDED_ASSETS} PROPERTIES COMPILE_OPTIONS "-O0;-g0" SKIP_UNITY_BUILD_INCLUSION ON)

# Resources beside the program: <exe dir>/../share/korimel.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/share/korimel)

# The shell's unit tests (tests/shell) also need the shell's pure logic and a table of pages.
function(korimel_link_shell_tests)
  if(TARGET test_shell)
    target_link_libraries(test_shell PRIVATE korimel_shell_logic)
  endif()
endfunction()
cmake_language(DEFER CALL korimel_link_shell_tests)

# The desktop tests' exit probe (tests/e2e/exit_probe.c), preloaded into the program and the
# processes it starts to tell which of them ran exit handlers. Never instrumented: it is loaded
# into programs that are not.
add_library(korimel_exit_probe SHARED tests/e2e/exit_probe.c)
target_link_libraries(korimel_exit_probe PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(korimel_exit_probe PRIVATE -fno-sanitize=all)
target_link_options(korimel_exit_probe PRIVATE -fno-sanitize=all)
set_target_properties(korimel_exit_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
