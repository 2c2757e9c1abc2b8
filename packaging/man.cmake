# A section-1 page, installed compressed as man reads them and Debian wants
# them (gzip -9n: no name, no time stamp); English in man1, LANG ".pt_BR" in
# pt_BR/man1, both under NAME.1. The built copy is appended to LIST, which a
# target of the caller's depends on.
find_program(GZIP gzip)
function(sinais_man_page source name lang list)
  set(dest ${CMAKE_INSTALL_MANDIR}/man1)
  if(lang STREQUAL ".pt_BR")
    set(dest ${CMAKE_INSTALL_MANDIR}/pt_BR/man1)
  endif()
  if(GZIP)
    set(copy ${CMAKE_BINARY_DIR}/man${lang}/${name}.1)
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${GZIP} -9nf ${copy}
      DEPENDS ${source}
      VERBATIM)
    install(FILES ${copy}.gz DESTINATION ${dest})
    set(${list} ${${list}} ${copy}.gz PARENT_SCOPE)
  else()
    install(FILES ${source} DESTINATION ${dest} RENAME ${name}.1)
    set(${list} ${${list}} ${source} PARENT_SCOPE)
  endif()
endfunction()
