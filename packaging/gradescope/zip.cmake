# The autograder's zip, as Gradescope takes it: setup.sh and run_autograder
# at its top, the source of sinais in sinais/ (the files git tracks, or,
# outside a checkout, the tree but its build folders), which setup.sh builds.
# cmake -DSOURCE=... -DSTAGE=... -DOUT=....zip -P zip.cmake
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/sinais")
find_program(GIT git)
set(files)
if(GIT AND EXISTS "${SOURCE}/.git")
  execute_process(COMMAND "${GIT}" -c core.quotepath=off ls-files
                  WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git ls-files failed in ${SOURCE}")
  endif()
  string(REPLACE "\n" ";" files "${listed}")
else()
  file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*")
  list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
endif()
foreach(f IN LISTS files)
  if(f AND EXISTS "${SOURCE}/${f}")
    get_filename_component(dir "${f}" DIRECTORY)
    file(COPY "${SOURCE}/${f}" DESTINATION "${STAGE}/sinais/${dir}")
  endif()
endforeach()
file(COPY "${SOURCE}/packaging/gradescope/setup.sh" "${SOURCE}/packaging/gradescope/run_autograder"
     DESTINATION "${STAGE}")
file(REMOVE "${OUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}" --format=zip setup.sh run_autograder sinais
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${OUT}")
endif()
file(REMOVE_RECURSE "${STAGE}")
message(STATUS "Wrote ${OUT}: upload it as the autograder (Ubuntu 24.04 base image)")
