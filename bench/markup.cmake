# Placing a match in the markup, beside a loopback fetch of the same 16 KB page; hostile pages;
# 256 MiB bodies. Gumbo and libxml2, where installed, are measured beside it as the parsers not
# chosen.
find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(GUMBO IMPORTED_TARGET gumbo)
endif()
find_package(LibXml2 QUIET)
add_executable(tq_bench_markup ${CMAKE_CURRENT_LIST_DIR}/markup_bench.cpp)
target_link_libraries(tq_bench_markup PRIVATE tq_pass tq_app tq_testserver CURL::libcurl)
if(LibXml2_FOUND)
    target_link_libraries(tq_bench_markup PRIVATE LibXml2::LibXml2)
    target_compile_definitions(tq_bench_markup PRIVATE TQ_HAVE_LIBXML2=1)
endif()
if(GUMBO_FOUND)
    target_link_libraries(tq_bench_markup PRIVATE PkgConfig::GUMBO)
    target_compile_definitions(tq_bench_markup PRIVATE TQ_HAVE_GUMBO=1)
endif()
