# The simulated-board fixture (harness/board.*): it speaks boardsim's
# control socket and the module frame, and starts boardsim, eeimage, eeinit
# and vorn_module.
function(zelv_systest_use_boardsim)
  if(NOT TARGET system_test)
    return()
  endif()
  target_include_directories(system_test PRIVATE ${CMAKE_SOURCE_DIR}/sim/boardsim)
  target_link_libraries(system_test PRIVATE modmsg)
  foreach(t boardsim boardctl eeimage eeinit vorn_module)
    if(TARGET ${t})
      add_dependencies(system_test ${t})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_use_boardsim)
