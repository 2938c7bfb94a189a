# Test clients of the server's system tests and benchmark.
add_executable(server_peer ${CMAKE_CURRENT_LIST_DIR}/server_peer.cpp)
target_link_libraries(server_peer PRIVATE msg platform Threads::Threads)
