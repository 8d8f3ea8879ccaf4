# The executor's benchmark (bench/executor.sh builds and runs it); not part of the default build.
add_executable(korimel-bench-executor EXCLUDE_FROM_ALL bench/executor_bench.cpp)
target_link_libraries(korimel-bench-executor PRIVATE korimel_commands)
