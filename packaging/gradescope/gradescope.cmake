# `cmake --build build --target gradescope` writes build/sinais-gradescope.zip,
# the autograder to upload to Gradescope (see packaging/gradescope/README.md).
add_custom_target(gradescope
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DSTAGE=${CMAKE_BINARY_DIR}/gradescope
          -DOUT=${CMAKE_BINARY_DIR}/sinais-gradescope.zip -P ${CMAKE_CURRENT_LIST_DIR}/zip.cmake
  COMMENT "Writing the Gradescope autograder, sinais-gradescope.zip"
  VERBATIM)
