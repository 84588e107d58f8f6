/*
 * Cuts a path at its last '/': "a/b/c" gives "a/b", "/x" gives "/", "x" gives ".".
 */
#include "text/path.h"

namespace tq::text {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}  // namespace tq::text
