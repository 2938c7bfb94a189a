# Small programs built on the messaging library that the system tests start
# (their path in the tests: program("tests/system/<name>")).
foreach(prog testsrv testclnt)
  add_executable(${prog} ${CMAKE_CURRENT_LIST_DIR}/${prog}.cpp)
  target_link_libraries(${prog} PRIVATE msg platform)
endforeach()

# system_test is made after this file is read: add the dependency at the end.
function(zelv_systest_depend_on_testprogs)
  if(TARGET system_test)
    add_dependencies(system_test testsrv testclnt)
  endif()
endfunction()
cmake_language(DEFER CALL zelv_systest_depend_on_testprogs)
