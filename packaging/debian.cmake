# The Debian package: `cpack -G DEB` in the build tree, after a full build.
# It holds the six programs and sinais-timeline (stripped) and their man
# pages, the teacher's pack (the worksheet, the teacher's notes, pictures,
# pages and transcripts) in /usr/share/doc/sinais, with the copyright file
# and changelog that Debian asks of every package. Nothing of the tests or the benchmark is installed, so none of it
# gets in. sinais-timeline runs strace, sinais-check strace and bubblewrap:
# the package depends on them.
# Whoever builds the package for a class maintains it, and the pages send
# bug reports there: as Debian's tools do, DEBFULLNAME and DEBEMAIL name
# them, unless -DSINAIS_MAINTAINER says otherwise.
set(maintainer "Sinais maintainers <maintainers@users.noreply.c-seed-196b44ae.example>")
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  if("$ENV{DEBFULLNAME}" STREQUAL "")
    set(maintainer "$ENV{DEBEMAIL}")
  endif()
endif()
set(SINAIS_MAINTAINER "${maintainer}" CACHE STRING "Maintainer of the Debian package, as: Name <address>")

# Only in the package (component debian, left out of a plain `cmake --install`).
set(debian_doc ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${debian_doc}/changelog.Debian @ONLY)
if(GZIP)
  add_custom_command(OUTPUT ${debian_doc}/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${debian_doc}/changelog.Debian ${debian_doc}/gz/changelog.Debian
    COMMAND ${GZIP} -9nf ${debian_doc}/gz/changelog.Debian
    COMMAND ${CMAKE_COMMAND} -E rename ${debian_doc}/gz/changelog.Debian.gz ${debian_doc}/changelog.Debian.gz
    DEPENDS ${debian_doc}/changelog.Debian
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${debian_doc}/changelog.Debian.gz)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${debian_doc}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides RENAME ${PROJECT_NAME}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SINAIS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "six small programs that teach POSIX signals")
set(CPACK_PACKAGE_DESCRIPTION
    "Each program shows one point about signals and narrates it in Portuguese:\n"
    "catching Ctrl-C once (resiste_interrupcao), the alarm clock (alarme_simples,\n"
    "alarme_rearmado), ending a process by its number with SIGKILL (alvo and\n"
    "exterminador), and a child process that signals its parent (pai_e_filho).\n"
    "They are meant for a lab: run them in a terminal, press Ctrl-C, and send\n"
    "them signals from a second terminal. sinais-timeline runs any program\n"
    "under strace and draws what the kernel did with its signals.\n"
    ".\n"
    "A teacher's pack comes with them in /usr/share/doc/sinais: a lab worksheet\n"
    "and notes for the teacher in Brazilian Portuguese, with the pictures,\n"
    "step-through pages and transcripts of the runs they discuss.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-comment.cmake)
set(CPACK_SINAIS_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "strace, bubblewrap")
include(CPack)
