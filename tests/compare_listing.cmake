# Runs the program and compares its standard output with an expected listing.
#   -DPROGRAM=... -DARGS="a;b;c" -DWORKDIR=... -DEXPECTED=... -DACTUAL=...
# optionally -DMAKE_IMAGE=... -DHEX=... -DIMAGE=... to make the image first.
if(DEFINED HEX)
  execute_process(COMMAND ${MAKE_IMAGE} ${HEX} ${IMAGE} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "make_image failed on ${HEX}")
  endif()
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS} WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE actual RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the program ended with status ${status}")
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  # Lines hold ';', which CMake lists split on: leave the comparison to diff.
  file(WRITE ${ACTUAL} "${actual}")
  message(FATAL_ERROR "the listing differs from ${EXPECTED}: see diff ${EXPECTED} ${ACTUAL}")
endif()
