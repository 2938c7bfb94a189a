# The web server's system tests start http-morv with the server, a
# line-card stand-in (server_peer) and a booted EEPROM image.
function(zelv_systest_depend_on_http_morv)
  if(TARGET system_test AND TARGET http-morv)
    add_dependencies(system_test http-morv eeimage eeinit server server_peer)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_depend_on_http_morv)
