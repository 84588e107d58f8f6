#pragma once
// Memory of this process: resident, for the soak test and the scale figures; mapped, for tests
// that cap the address space to stand in for a machine without memory.
#include <cstdlib>
#include <fstream>
#include <string>

namespace tq::test {

// Sanitizers hold freed memory back, add their own and reserve vast shadow mappings, so their
// builds can neither measure memory nor run under an address-space cap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

// A field of /proc/self/status in KiB, or -1 where /proc does not tell.
inline long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

// VmRSS in KiB, or -1 where /proc does not tell.
inline long residentKiB() {
    return statusKiB("VmRSS:");
}

// VmSize in KiB: the address space in use, which an RLIMIT_AS cap is measured against.
inline long addressSpaceKiB() {
    return statusKiB("VmSize:");
}

}  // namespace tq::test
