# Placing a match in the markup, beside a loopback fetch of the same 16 KB page; 256 MiB bodies.
# Gumbo, where installed, is measured beside libxml2 as the parser not chosen.
find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(GUMBO IMPORTED_TARGET gumbo)
endif()
find_package(LibXml2 REQUIRED)
add_executable(tq_bench_markup ${CMAKE_CURRENT_LIST_DIR}/markup_bench.cpp)
target_link_libraries(tq_bench_markup PRIVATE tq_check tq_testserver CURL::libcurl
                      LibXml2::LibXml2)
if(GUMBO_FOUND)
    target_link_libraries(tq_bench_markup PRIVATE PkgConfig::GUMBO)
    target_compile_definitions(tq_bench_markup PRIVATE TQ_HAVE_GUMBO=1)
endif()
