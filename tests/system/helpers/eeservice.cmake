# Client of the EEPROM service queue, for the eepromd system tests.
add_executable(eeservice_client ${CMAKE_CURRENT_LIST_DIR}/eeservice_client.cpp)
target_link_libraries(eeservice_client PRIVATE platform)
