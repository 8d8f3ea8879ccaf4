# Every benchmark program under one target, built (not run) by the test command so none stops
# compiling unnoticed: `ninja -C build benchmarks`. The bench/*.sh scripts run them.
# (The file name sorts last: the parts that define the benchmarks are included before it.)
add_executable(korimel-bench-minimal-webkit EXCLUDE_FROM_ALL bench/minimal_webkit.c)
target_link_libraries(korimel-bench-minimal-webkit PRIVATE PkgConfig::WEBKIT PkgConfig::GTK PkgConfig::EGL)
target_include_directories(korimel-bench-minimal-webkit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
# The typing benchmark's key presser (bench/composer_typing.sh).
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
add_executable(korimel-bench-press-keys EXCLUDE_FROM_ALL bench/press_keys.c)
target_link_libraries(korimel-bench-press-keys PRIVATE PkgConfig::XTST)
add_custom_target(benchmarks)
add_dependencies(benchmarks korimel-bench-executor korimel-bench-streams korimel-bench-import
                 korimel-bench-minimal-webkit korimel-bench-press-keys)
