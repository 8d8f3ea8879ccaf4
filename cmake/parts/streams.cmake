# Run-event streams: the stream tests start the stand-in service, and a benchmark program
# (built on request only: `ninja -C build korimel-bench-streams`, run by bench/streams.sh).
add_executable(korimel-bench-streams EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/bench/streams_bench.cpp)
target_link_libraries(korimel-bench-streams PRIVATE korimel_commands PkgConfig::HTTPLIB)
target_compile_options(korimel-bench-streams PRIVATE ${KORIMEL_WARNINGS})

function(korimel_stream_tests_need_standin)
  if(TARGET test_streams AND TARGET korimel-standin-service)
    add_dependencies(test_streams korimel-standin-service)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korimel_stream_tests_need_standin)
