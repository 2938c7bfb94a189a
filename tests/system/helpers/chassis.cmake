# The chassis tests and the road benchmark start the launcher, and through
# it the programs of the boot sequence, the board's control client and the
# test client.
function(zelv_systest_depend_on_chassis)
  foreach(user system_test zelv_bench)
    if(TARGET ${user})
      foreach(t chassis boardsim boardctl eeimage eeinit server vorn_module lc-morv http-morv
          zelv-standin server_peer)
        if(TARGET ${t})
          add_dependencies(${user} ${t})
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_depend_on_chassis)
