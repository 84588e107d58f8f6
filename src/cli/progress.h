#pragma once
// The progress bar on standard error, drawn only when that is a terminal.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tq::cli {

// "  1234/3000 [#########.........]  41.2/s  0:43 left", at most `width` columns.
std::string progressLine(std::int64_t done, std::int64_t total, double seconds, int width);

class ProgressBar {
public:
    // Draws nothing at all unless `enabled`.
    ProgressBar(std::FILE* terminal, bool enabled, std::int64_t total);

    void advance(std::int64_t finished) { done_ += finished; }
    // Redraws, at most ten times a second unless `now` is true.
    void draw(bool now = false);
    // Takes the bar off the screen, so other output can go where it stood.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    int columns() const;

    std::FILE* terminal_;
    bool enabled_;
    bool shown_ = false;
    std::int64_t total_;
    std::int64_t done_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point drawn_{};
};

}  // namespace tq::cli
