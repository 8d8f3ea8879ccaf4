# The stand-in executor program, placed where the program looks for its executor in the build
# tree's resource folder (<build>/share/korimel/executor/korimel-executor).
add_executable(korimel-standin-executor tools/standin-executor/main.cpp tools/standin-executor/link.cpp
  tools/standin-executor/helper.cpp
  tools/standin-executor/media.cpp tools/standin-executor/sleeper.cpp)
target_link_libraries(korimel-standin-executor PRIVATE PkgConfig::HTTPLIB nlohmann_json::nlohmann_json Threads::Threads
  PkgConfig::PIXBUF)
target_compile_options(korimel-standin-executor PRIVATE ${KORIMEL_WARNINGS} ${KORIMEL_UNITY_WARNINGS} ${KORIMEL_LIGHT_OPTIMIZATION})
set_target_properties(korimel-standin-executor PROPERTIES ${KORIMEL_UNITY})
set(KORIMEL_STANDIN_EXECUTOR ${CMAKE_BINARY_DIR}/share/korimel/executor/korimel-executor)
add_custom_command(TARGET korimel-standin-executor POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/korimel/executor
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:korimel-standin-executor> ${KORIMEL_STANDIN_EXECUTOR})

# The executor tests start the stand-in executor, and the stand-in service it links to: build
# both first.
function(korimel_standin_executor_for_tests)
  if(TARGET test_executor)
    add_dependencies(test_executor korimel-standin-executor korimel-standin-service)
  endif()
  if(TARGET test_apps)
    add_dependencies(test_apps korimel-standin-executor)
  endif()
  # The attachment tests use it as the media engine.
  if(TARGET test_attachments)
    add_dependencies(test_attachments korimel-standin-executor)
  endif()
endfunction()
cmake_language(DEFER CALL korimel_standin_executor_for_tests)
