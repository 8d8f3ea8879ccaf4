# Fuzz targets (tests/fuzz/<target>/target.cpp) for the readers of outside input: libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, built by clang into a folder of its own
# (scripts/fuzz.sh configures it). Only the sources the readers need are compiled.
option(KORIMEL_FUZZ "Build the fuzz targets (needs clang with libFuzzer)" OFF)
if(NOT KORIMEL_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KORIMEL_FUZZ needs clang as the C++ compiler (libFuzzer)")
endif()

find_package(simdjson REQUIRED)

# libstdc++ 12 offers <expected> only when __cpp_concepts says C++20's full concepts, which
# clang 16 implements without announcing it. Unoptimised: the instrumented build of the JSON
# readers costs over twice as much at -O1, and the short run in CI is mostly the build.
set(KORIMEL_FUZZ_FLAGS -U__cpp_concepts -D__cpp_concepts=202002L -O0 -g1 -fno-omit-frame-pointer
  -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined)

set(KORIMEL_FUZZ_SOURCES
  src/runtime/json.cpp src/runtime/trim.cpp src/runtime/utf8.cpp src/runtime/error.cpp src/runtime/log.cpp
  src/platform/file_read.cpp
  src/shell/bridge/json_reader.cpp src/shell/bridge/message.cpp
  src/korimel/sse/parser.cpp
  src/korimel/executor/protocol.cpp
  src/korimel/preferences/preferences.cpp src/korimel/atomic_file.cpp
  src/korimel/workspaces/json_tree.cpp src/korimel/workspaces/record_reader.cpp src/korimel/workspaces/store_file.cpp
  src/korimel/workspaces/store.cpp src/korimel/clock.cpp
  src/korimel/recovery/recovery.cpp
  src/korimel/attachments/entry.cpp src/korimel/attachments/kinds.cpp src/korimel/attachments/names.cpp
  src/korimel/attachments/session_id.cpp src/korimel/stream/run_id.cpp
  src/korimel/artifacts/artifacts.cpp
  src/korimel/apps/records.cpp
  src/korimel/updates/manifest.cpp src/korimel/updates/version.cpp src/korimel/updates/minisign.cpp
  src/korimel/updates/failure.cpp
  src/korimel/base64.cpp)
list(TRANSFORM KORIMEL_FUZZ_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_library(korimel_fuzz_readers STATIC EXCLUDE_FROM_ALL ${KORIMEL_FUZZ_SOURCES})
target_include_directories(korimel_fuzz_readers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
# Sections per function: the linker drops what no target reaches, and with it the calls into
# the rest of the program that the readers' files also hold.
target_compile_options(korimel_fuzz_readers PUBLIC ${KORIMEL_FUZZ_FLAGS} -ffunction-sections -fdata-sections)
# Every file includes nlohmann's reader, the largest part of what each one costs to compile.
target_precompile_headers(korimel_fuzz_readers PUBLIC <nlohmann/json.hpp>)
target_link_libraries(korimel_fuzz_readers PUBLIC nlohmann_json::nlohmann_json spdlog::spdlog PkgConfig::GLIB
  PkgConfig::SODIUM PkgConfig::RE2 simdjson::simdjson)

file(GLOB KORIMEL_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/*/target.cpp)
add_custom_target(fuzz-targets)
foreach(source IN LISTS KORIMEL_FUZZ_TARGETS)
  get_filename_component(dir ${source} DIRECTORY)
  get_filename_component(name ${dir} NAME)
  add_executable(fuzz_${name} EXCLUDE_FROM_ALL ${source})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz)
  target_precompile_headers(fuzz_${name} REUSE_FROM korimel_fuzz_readers)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined -Wl,--gc-sections)
  target_link_libraries(fuzz_${name} PRIVATE korimel_fuzz_readers)
  add_dependencies(fuzz-targets fuzz_${name})
endforeach()
