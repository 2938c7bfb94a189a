# The craft line interface sessions of clnt_systest.cpp: the session
# program, the stand-ins of the account programs, and forkpty for the
# pseudo-terminal.
function(zelv_systest_clnt_deps)
  if(TARGET system_test AND TARGET clnt-morv)
    add_dependencies(system_test clnt-morv eeimage eeinit)
    if(TARGET zelv-standin)
      add_dependencies(system_test zelv-standin)
    endif()
    target_link_libraries(system_test PRIVATE util)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_clnt_deps)
