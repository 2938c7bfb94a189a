# The privileged command service tests of suproc_systest.cpp: the server,
# the EEPROM image tools, the stand-ins, and the device library's MD5 for
# checking the backup's checksum file.
function(zelv_systest_suproc_deps)
  if(TARGET system_test AND TARGET server AND TARGET zelv-standin)
    add_dependencies(system_test server zelv-standin eeimage eeinit)
    target_link_libraries(system_test PRIVATE device)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_suproc_deps)
