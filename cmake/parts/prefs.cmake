# The global-shortcut facility of the program (X11 key grabs).
pkg_check_modules(KEYBINDER REQUIRED IMPORTED_TARGET keybinder-3.0)

function(korimel_link_keybinder)
  if(TARGET korimel-desktop)
    target_link_libraries(korimel-desktop PRIVATE PkgConfig::KEYBINDER)
  endif()
endfunction()
cmake_language(DEFER CALL korimel_link_keybinder)
