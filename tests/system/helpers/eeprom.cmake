# EEPROM record client of the EEPROM system tests.
add_executable(eeprom_client ${CMAKE_CURRENT_LIST_DIR}/eeprom_client.cpp)
target_link_libraries(eeprom_client PRIVATE device platform)
