# The stand-in test runs the outside programs' stand-ins under its root and
# checks the web login hashes they write.
function(zelv_systest_depend_on_standins)
  if(TARGET system_test AND TARGET zelv-standin)
    add_dependencies(system_test zelv-standin)
    target_link_libraries(system_test PRIVATE crypt)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_depend_on_standins)
