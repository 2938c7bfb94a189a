# The HTTP server's system tests start zelv-httpd (lighttpd under the root,
# the CGI program) and the login file tool beside the web server's chain.
function(zelv_systest_depend_on_httpd)
  if(TARGET system_test AND TARGET zelv-httpd)
    add_dependencies(system_test zelv-httpd httpd-passwd http-server-cgi)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_systest_depend_on_httpd)
