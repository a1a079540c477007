# Reading speed (bench/read_bench.cpp). Included from bench/CMakeLists.txt:
#   include(read.cmake OPTIONAL)
find_package(benchmark REQUIRED)
add_executable(read_bench ${CMAKE_CURRENT_LIST_DIR}/read_bench.cpp)
target_link_libraries(read_bench PRIVATE rsexp_core benchmark::benchmark)
