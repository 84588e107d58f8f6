#pragma once
// What the whole process needs before it does anything else. Called first thing by the
// program's start-up, by any other front end of the checks, and by the tests and benchmarks
// that fetch, on the main thread before any other thread exists.

namespace tq::app {

// Ignores SIGPIPE and fixes the allocator's mmap threshold. Later calls do nothing. libcurl is
// not touched here: it is loaded and set up by the first transfer (src/app/curl.cpp).
void initProcess();

}  // namespace tq::app
