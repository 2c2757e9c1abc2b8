# Run by CPack on the staged files, before it packs them: strip leaves the
# compiler's .comment section in every binary, and Debian's own strip drops
# it, so the package does too.
file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${CPACK_SINAIS_OBJCOPY}" --remove-section=.comment "${binary}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT binaries)
  message(FATAL_ERROR "strip-comment: no binaries staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
