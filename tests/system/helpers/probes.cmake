# The probe and clock tests read the simulated board the way the programs
# do: through the device library's probes (libpinctl's shadows) and the
# platform's wall clock, in the test process under the chassis root.
function(zelv_use_probes)
  if(TARGET system_test AND TARGET device)
    target_link_libraries(system_test PRIVATE device libpinctl)
    if(TARGET server)
      add_dependencies(system_test server server_peer)
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_use_probes)
