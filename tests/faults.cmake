# Fault tests of the built program (full disks, read-only directories, too
# little memory, 100 MB hostile series files, signals during the pause).
add_test(NAME faults
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/faults.py $<TARGET_FILE:rsexp>)
set_tests_properties(faults PROPERTIES TIMEOUT 900)
