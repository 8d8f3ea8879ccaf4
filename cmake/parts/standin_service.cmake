# The stand-in Korimel service: a loopback HTTP server for running and testing the program.
file(GLOB KORIMEL_STANDIN_SERVICE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/standin-service/*.cpp)
add_executable(korimel-standin-service ${KORIMEL_STANDIN_SERVICE_SOURCES})
set_target_properties(korimel-standin-service PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_compile_options(korimel-standin-service PRIVATE ${KORIMEL_WARNINGS} ${KORIMEL_UNITY_WARNINGS} ${KORIMEL_LIGHT_OPTIMIZATION})
set_target_properties(korimel-standin-service PROPERTIES ${KORIMEL_UNITY})
target_link_libraries(korimel-standin-service PRIVATE PkgConfig::HTTPLIB PkgConfig::SODIUM
  nlohmann_json::nlohmann_json Threads::Threads)

# The service tests start it: build it before them. The test targets are made after the parts.
function(korimel_service_tests_need_standin)
  if(TARGET test_service)
    add_dependencies(test_service korimel-standin-service)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korimel_service_tests_need_standin)
