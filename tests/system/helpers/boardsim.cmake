# The simulated-board fixture (harness/board.*) and the module-bus benchmark
# speak boardsim's control socket and the module frame; they start boardsim,
# and the fixture also eeimage, eeinit and vorn_module.
function(zelv_use_boardsim)
  if(TARGET system_test)
    target_include_directories(system_test PRIVATE ${CMAKE_SOURCE_DIR}/sim/boardsim)
    target_link_libraries(system_test PRIVATE modmsg)
    foreach(t boardsim boardctl eeimage eeinit vorn_module)
      if(TARGET ${t})
        add_dependencies(system_test ${t})
      endif()
    endforeach()
  endif()
  if(TARGET zelv_bench AND TARGET boardsim)
    target_link_libraries(zelv_bench PRIVATE modmsg)
    add_dependencies(zelv_bench boardsim boardctl)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_use_boardsim)
