#pragma once
// File paths are texts too: the bytes the user wrote, never converted.
#include <string>

namespace tq::text {

// The folder that holds `path`: everything before its last '/', "/" for a file at the root and
// "." for a bare name.
std::string folderOf(const std::string& path);

}  // namespace tq::text
