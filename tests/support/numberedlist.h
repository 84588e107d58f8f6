#pragma once
// Address lists whose members name their own number, "http://<i>/", for tests that follow which
// member a pass checked.
#include <string>
#include <vector>

namespace tq::test {

inline std::vector<std::string> numberedAddresses(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back("http://" + std::to_string(i) + "/");
    return out;
}

// The same addresses as an address list, each line ended by CR LF.
inline std::string numberedList(int from, int to) {
    std::string list;
    for (const std::string& address : numberedAddresses(from, to))
        list += address + "\r\n";
    return list;
}

}  // namespace tq::test
