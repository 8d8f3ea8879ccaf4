# The legal texts that `legal_open` shows, in the build's resource folder
# (<build>/share/korimel/legal/, found as <executable dir>/../share/korimel).
set(KORIMEL_RESOURCE_DIR ${CMAKE_BINARY_DIR}/share/korimel)
foreach(text LICENSE.txt THIRD-PARTY-NOTICES.txt)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/legal/${text} ${KORIMEL_RESOURCE_DIR}/legal/${text} COPYONLY)
endforeach()
