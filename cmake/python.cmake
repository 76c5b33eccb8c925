# The Python interpreter the build steps and the tests start (a few hundred times in a test run).
# A version manager's shim in front of it (pyenv's is a shell script) costs 0.3 s of CPU a start,
# so they run the interpreter the shim leads to.
if(NOT Python3_EXECUTABLE)
  find_program(korv_python_command NAMES python3 REQUIRED)
  execute_process(COMMAND ${korv_python_command} -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE korv_python OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS "${korv_python}")
    set(korv_python ${korv_python_command})
  endif()
  set(Python3_EXECUTABLE ${korv_python} CACHE FILEPATH "The Python interpreter itself")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
