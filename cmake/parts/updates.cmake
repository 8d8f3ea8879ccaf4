# The updater's public key. A release build passes its own (the Base64 form of the minisign
# public-key file) as KORIMEL_UPDATER_PUBLIC_KEY; the secret half stays with whoever signs
# releases. A build without one makes a fresh key pair in its own folder (updater/), so tests
# and local releases are signed with the build's own secret key and no secret is committed.
set(KORIMEL_UPDATER_PUBLIC_KEY "" CACHE STRING "Base64 of the minisign public-key file that signs releases")
set(KORIMEL_UPDATER_KEY_DIR ${CMAKE_BINARY_DIR}/updater)
set(KORIMEL_UPDATER_KEY "${KORIMEL_UPDATER_PUBLIC_KEY}")
if("${KORIMEL_UPDATER_KEY}" STREQUAL "")
  find_program(KORIMEL_MINISIGN minisign)
  if(NOT EXISTS ${KORIMEL_UPDATER_KEY_DIR}/korimel.pub AND KORIMEL_MINISIGN)
    file(MAKE_DIRECTORY ${KORIMEL_UPDATER_KEY_DIR})
    execute_process(COMMAND ${KORIMEL_MINISIGN} -G -W -p ${KORIMEL_UPDATER_KEY_DIR}/korimel.pub
                            -s ${KORIMEL_UPDATER_KEY_DIR}/korimel.key
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE KORIMEL_KEYGEN_FAILED)
    if(KORIMEL_KEYGEN_FAILED)
      message(WARNING "minisign could not make the build's updater key pair: self-updating stays off")
    endif()
  endif()
  if(EXISTS ${KORIMEL_UPDATER_KEY_DIR}/korimel.pub)
    execute_process(COMMAND base64 -w0 ${KORIMEL_UPDATER_KEY_DIR}/korimel.pub OUTPUT_VARIABLE KORIMEL_UPDATER_KEY)
  endif()
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/updater_key.hpp.in ${CMAKE_BINARY_DIR}/generated/updater_key.hpp @ONLY)
target_include_directories(korimel_shell_logic PRIVATE ${CMAKE_BINARY_DIR}/generated)

# Releases are unpacked in the program's own process (no tar left writing after the program
# ends), with every entry checked before it is written.
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(korimel_domain PRIVATE PkgConfig::ARCHIVE)

function(korimel_updates_wiring)
  if(TARGET test_updates)
    target_compile_definitions(test_updates PRIVATE
      KORIMEL_UPDATES_VECTORS="${CMAKE_CURRENT_SOURCE_DIR}/tests/updates/vectors")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korimel_updates_wiring)
