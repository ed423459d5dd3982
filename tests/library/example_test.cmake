# Installs the build into a fresh prefix, builds examples/library against it
# through find_package(nervakol), runs both programs and compares what they
# print; then builds the C example through pkg-config when it is there.
# Then the programs that open firmware files (HEX, S-record, ELF) list what
# the command line lists.
#   -DBUILD=... -DSOURCE=... -DWORK=... -DGENERATOR=... -DCXX=... -DCC=... -DEXECUTABLE=...
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed:\n${output}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
# The build's own flags (a sanitizer's, say) go on to the examples, whose
# objects must link with the library's.
set(flags_for_c ${C_FLAGS} ${LINK_FLAGS})
set(flags_for_cxx ${CXX_FLAGS} ${LINK_FLAGS})
separate_arguments(flags_for_c UNIX_COMMAND "${flags_for_c}")
separate_arguments(flags_for_cxx UNIX_COMMAND "${flags_for_cxx}")
if(CXX_FLAGS MATCHES "-fsanitize" AND NOT C_FLAGS MATCHES "-fsanitize")
  # A C program linked with a sanitized C++ library needs the sanitizer, and
  # with clang its C++ runtime, too.
  set(C_FLAGS "${CXX_FLAGS}")
  if(CC MATCHES "clang")
    string(APPEND LINK_FLAGS " -fsanitize-link-c++-runtime -lstdc++")
  endif()
  separate_arguments(flags_for_c UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/examples/library -B ${WORK}/example -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/example)
execute_process(COMMAND ${WORK}/example/follow_calls OUTPUT_VARIABLE first RESULT_VARIABLE status1)
execute_process(COMMAND ${WORK}/example/list_in_c OUTPUT_VARIABLE second RESULT_VARIABLE status2)
file(READ ${SOURCE}/examples/library/expected.txt expected)
if(NOT status1 EQUAL 0 OR NOT status2 EQUAL 0 OR NOT "${first}${second}" STREQUAL "${expected}")
  message(FATAL_ERROR "the examples printed\n${first}${second}\nbut expected.txt says\n${expected}")
endif()

# Firmware files: open_program (C, shared library) says what the file holds
# on "# " lines, then lists it as --follow --symbolic does; program_source
# (C++, static library) prints what --asm prints.
find_program(PYTHON3 python3)
set(firmware ${SOURCE}/examples/sample.hex ${SOURCE}/examples/sample.srec)
set(formats ihex srec)
if(PYTHON3)
  run(${PYTHON3} ${SOURCE}/tests/python/elf_file.py ${SOURCE}/examples/sample.bin ${WORK}/sample.elf)
  list(APPEND firmware ${WORK}/sample.elf)
  list(APPEND formats elf)
endif()
function(expect_same what command_line program)
  execute_process(COMMAND ${EXECUTABLE} --bare ${command_line} OUTPUT_VARIABLE wanted RESULT_VARIABLE s1)
  execute_process(COMMAND ${program} OUTPUT_VARIABLE got RESULT_VARIABLE s2 ERROR_VARIABLE why)
  string(REGEX REPLACE "(^|\n)# [^\n]*" "" listed "${got}")
  string(REGEX REPLACE "^\n" "" listed "${listed}")
  if(NOT s1 EQUAL 0 OR NOT s2 EQUAL 0 OR NOT "${listed}" STREQUAL "${wanted}")
    message(FATAL_ERROR "${what}: the library printed\n${got}${why}\nbut the command line\n${wanted}")
  endif()
  set(said "${got}" PARENT_SCOPE)
endfunction()
foreach(file format IN ZIP_LISTS firmware formats)
  expect_same("open_program ${format}" "--format=${format};--follow;--symbolic;${file}"
    "${WORK}/example/open_program;${file}")
  if(NOT said MATCHES "# ${format} at 0008000h\n# region 0008000h, 170 bytes\n")
    message(FATAL_ERROR "open_program said of ${file}:\n${said}")
  endif()
  set(opened "${said}")
  expect_same("program_source ${format}" "--format=${format};--asm;${file}" "${WORK}/example/program_source;${file}")
endforeach()
if(PYTHON3 AND NOT opened MATCHES "# function dispatch at 0008050h\n.*# entry 0008000h: ELF entry point\n")
  message(FATAL_ERROR "open_program said of the ELF file:\n${opened}")
endif()

# A C-only project links the shared library through find_package.
run(${CMAKE_COMMAND} -S ${SOURCE}/examples/library/c-only -B ${WORK}/c-only -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${C_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/c-only)
execute_process(COMMAND ${WORK}/c-only/list_in_c OUTPUT_VARIABLE cOnly)
if(NOT "${cOnly}" STREQUAL "${second}")
  message(FATAL_ERROR "the C-only project's program printed\n${cOnly}")
endif()

# The Python module of the install finds the library of the install, with no
# search path set.
file(GLOB_RECURSE modules ${WORK}/prefix/*/nervakol.py)
if(PYTHON3 AND modules AND NOT CXX_FLAGS MATCHES "-fsanitize")
  list(GET modules 0 module)
  get_filename_component(moduleDir ${module} DIRECTORY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=NERVAKOL_LIBRARY --unset=LD_LIBRARY_PATH
    PYTHONPATH=${moduleDir} ${PYTHON3} -c "import nervakol; print(nervakol.version())"
    RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_VARIABLE why WORKING_DIRECTORY ${WORK})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed Python module cannot load the installed library:\n${why}")
  endif()
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${WORK}/prefix/lib/pkgconfig)
  foreach(dir IN ITEMS lib lib64 lib/x86_64-linux-gnu)
    if(EXISTS ${WORK}/prefix/${dir}/pkgconfig/nervakol.pc)
      set(ENV{PKG_CONFIG_PATH} ${WORK}/prefix/${dir}/pkgconfig)
    endif()
  endforeach()
  # C with the shared library (no --static), C with the static one, and C++.
  foreach(kind IN ITEMS shared static cxx)
    set(static_flag)
    if(kind STREQUAL "static")
      set(static_flag --static)
    endif()
    set(module nervakol)
    if(kind STREQUAL "static")
      set(module nervakol-static)
    endif()
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${module} OUTPUT_VARIABLE flags
      RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "pkg-config does not know ${module}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # Exactly what pkg-config says, nothing added: the run path of a
    # personal install comes from the module itself.
    if(kind STREQUAL "cxx")
      run(${CXX} -std=c++20 ${flags_for_cxx} ${SOURCE}/examples/library/follow_calls.cpp ${flags}
        -o ${WORK}/pkgconfig_${kind})
      set(wanted "${first}")
    else()
      run(${CC} ${flags_for_c} ${SOURCE}/examples/library/list_in_c.c ${flags} -o ${WORK}/pkgconfig_${kind})
      set(wanted "${second}")
    endif()
    execute_process(COMMAND ${WORK}/pkgconfig_${kind} OUTPUT_VARIABLE third)
    if(NOT "${third}" STREQUAL "${wanted}")
      message(FATAL_ERROR "the pkg-config build (${kind}) printed\n${third}")
    endif()
    # The archive holds the loaders, the analysis and the views too.
    if(kind STREQUAL "static")
      run(${CC} ${flags_for_c} ${SOURCE}/examples/library/open_program.c ${flags} -o ${WORK}/pkgconfig_open_program)
      execute_process(COMMAND ${WORK}/pkgconfig_open_program ${SOURCE}/examples/sample.hex OUTPUT_VARIABLE fourth)
      execute_process(COMMAND ${WORK}/example/open_program ${SOURCE}/examples/sample.hex OUTPUT_VARIABLE fifth)
      if(NOT "${fourth}" STREQUAL "${fifth}" OR fourth STREQUAL "")
        message(FATAL_ERROR "the nervakol-static open_program printed\n${fourth}")
      endif()
    endif()
    # nervakol-static links the archive: the program needs no libnervakol.so.
    find_program(LDD ldd)
    if(LDD AND kind STREQUAL "static")
      execute_process(COMMAND ${LDD} ${WORK}/pkgconfig_${kind} OUTPUT_VARIABLE needed)
      if(needed MATCHES "libnervakol")
        message(FATAL_ERROR "the nervakol-static build needs the shared library:\n${needed}")
      endif()
    endif()
  endforeach()
else()
  message(STATUS "pkg-config not found: the pkg-config build was skipped (Debian: pkg-config)")
endif()
