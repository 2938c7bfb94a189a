# The chassis tests start the launcher, and through it the programs of the
# boot sequence, the board's control client and the test client.
function(zelv_systest_depend_on_chassis)
  if(TARGET system_test)
    foreach(t chassis boardsim boardctl eeimage eeinit server vorn_module lc-morv zelv-standin
        server_peer)
      if(TARGET ${t})
        add_dependencies(system_test ${t})
      endif()
    endforeach()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_depend_on_chassis)
