# log10cr's tests, in the unit test program: against the 113-bit reference
# on a million inputs and on the curves of real series (the Nile's among them).
target_sources(unit_tests PRIVATE log10_test.cpp)
target_compile_definitions(unit_tests PRIVATE RSEXP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
