# The web server's system tests start http-morv with the server, the
# line-card daemon (or a stand-in, server_peer) and a booted EEPROM image;
# http_eedb stores user rows and slot entries (program("tests/system/http_eedb")).
add_executable(http_eedb ${CMAKE_CURRENT_LIST_DIR}/http_eedb.cpp)
target_link_libraries(http_eedb PRIVATE device platform)

function(zelv_systest_depend_on_http_morv)
  if(TARGET system_test AND TARGET http-morv)
    add_dependencies(system_test http-morv http_eedb eeimage eeinit server server_peer)
    foreach(t lc-morv boardsim boardctl)
      if(TARGET ${t})
        add_dependencies(system_test ${t})
      endif()
    endforeach()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_depend_on_http_morv)
