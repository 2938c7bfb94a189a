# Test client of the server's system tests and benchmark
# (program("tests/system/server_peer")).
add_executable(server_peer ${CMAKE_CURRENT_LIST_DIR}/server_peer.cpp)
target_link_libraries(server_peer PRIVATE msg platform Threads::Threads)

# system_test and zelv_bench are made after this file is read: they start
# the server and this client, so they depend on both.
function(zelv_depend_on_server_peer)
  foreach(t system_test zelv_bench)
    if(TARGET ${t} AND TARGET server)
      add_dependencies(${t} server server_peer)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelv_depend_on_server_peer)
