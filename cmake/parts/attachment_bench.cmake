# The attachment import benchmark (bench/attachment_import.sh runs it). Not built by default.
add_executable(korimel-bench-import EXCLUDE_FROM_ALL bench/attachment_import.cpp)
target_link_libraries(korimel-bench-import PRIVATE korimel_domain)
target_compile_options(korimel-bench-import PRIVATE ${KORIMEL_WARNINGS})
