#pragma once
// What the whole process needs before it does anything else. Called first thing by the
// program's start-up, by any other front end of the checks, and by the tests and benchmarks
// that fetch, on the main thread before any other thread exists.

namespace tq::app {

// Ignores SIGPIPE, fixes the allocator's mmap threshold and sets up libcurl's global state, in
// that order. Later calls do nothing. False when libcurl could not be set up; every fetch then
// fails, and the caller may go on.
bool initProcess();

}  // namespace tq::app
