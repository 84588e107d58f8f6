#pragma once
// The pages the nginx benchmarks serve: ~16 KB each of Chinese forum text, every even one with
// the feature string.
#include <fstream>
#include <string>

namespace tq::bench {

// "<a href=...>友情链接</a>" in code page 936.
inline const std::string kNginxFeature =
    "<a href=\"https://mine.example/\">\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3</a>";

// Writes DIR/p<i>.html for i below `count`; 0 on success.
inline int writeNginxPages(const std::string& dir, int count) {
    // Text with double-byte characters, as a Chinese forum page has, so that the search walks
    // characters as it would there.
    std::string filler;
    while (filler.size() < 16000)
        filler +=
            "<p>\xC2\xDB\xCC\xB3\xCC\xFB\xD7\xD3 thread reply \xBB\xD8\xB8\xB4 "
            "<a href=\"https://other.example/x\">\xC6\xE4\xCB\xFB</a></p>\n";
    for (int i = 0; i < count; ++i) {
        std::ofstream out(dir + "/p" + std::to_string(i) + ".html", std::ios::binary);
        out << "<html><head><title>" << i << "</title></head><body>\n"
            << filler
            << (i % 2 == 0 ? kNginxFeature : std::string("<a href=\"https://x.example/\">"))
            << "\n</body></html>\n";
        if (!out)
            return 1;
    }
    return 0;
}

}  // namespace tq::bench
