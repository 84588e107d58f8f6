/*
 * Formats and draws a one-line progress bar on a terminal stream. progressLine builds the counts,
 * a bar, the rate and the time left, then cuts the result to the given width. ProgressBar keeps
 * the done count and the start time and asks the terminal for its width. It redraws in place with
 * a carriage return and an erase-to-end-of-line escape, at most every 100 ms unless forced. clear
 * erases the line only when something was drawn, so other output can take its place.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace tq::cli {

namespace {

// Rounds to whole seconds and adds hours only from an hour up, e.g. 43.4 gives "0:43" and 3725
// gives "1:02:05".
std::string clockText(double seconds) {
    const auto s = static_cast<long long>(std::llround(seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string progressLine(std::int64_t done, std::int64_t total, double seconds, int width) {
    // With no time elapsed yet, the rate stays 0 rather than dividing by zero.
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    char counts[64];
    std::snprintf(counts, sizeof counts, "%lld/%lld", static_cast<long long>(done),
                  static_cast<long long>(total));
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1f/s", rate);
    // Time left is the remaining count over the rate, e.g. (3000 - 1234) / 41.2 ≈ 42.9 s, which
    // shows as "0:43 left"; with no rate the time is unknown.
    const std::string left =
        done > 0 && rate > 0 ? clockText(double(total - done) / rate) + " left" : "--:-- left";
    const std::string tail = std::string("  ") + speed + "  " + left;
    std::string line = counts;
    // The 3 is the " [" and "]" around the bar, which is left out entirely when fewer than 10
    // columns remain for it.
    const int barWidth = width - int(line.size() + tail.size()) - 3;
    if (barWidth >= 10) {
        // done is capped at total so the bar never overflows, e.g. 20 columns at 1234/3000 give 8
        // '#' and 12 '.'.
        const int filled =
            total > 0 ? int(double(barWidth) * double(std::min(done, total)) / double(total)) : 0;
        line += " [" + std::string(std::size_t(filled), '#') +
                std::string(std::size_t(barWidth - filled), '.') + "]";
    }
    line += tail;
    // A width of 0 or less leaves the line uncut.
    if (int(line.size()) > width && width > 0)
        line.resize(std::size_t(width));
    return line;
}

ProgressBar::ProgressBar(std::FILE* terminal, bool enabled, std::int64_t total)
    : terminal_(terminal), enabled_(enabled), total_(total) {}

int ProgressBar::columns() const {
    winsize size{};
    // ws_col comes from the terminal's window size; a failed query or a zero width falls back to
    // 79.
    if (::ioctl(fileno(terminal_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col - 1;  // the last column would wrap on some terminals
    return 79;
}

void ProgressBar::draw(bool now) {
    if (!enabled_)
        return;
    const Clock::time_point t = Clock::now();
    // Skips the redraw within 100 ms of the last one, but the first draw always goes through.
    if (!now && shown_ && t - drawn_ < std::chrono::milliseconds(100))
        return;
    drawn_ = t;
    const double seconds = std::chrono::duration<double>(t - started_).count();
    // "\r" returns to the line start and "\x1b[K" erases what is left of a longer earlier line.
    const std::string line = "\r" + progressLine(done_, total_, seconds, columns()) + "\x1b[K";
    std::fwrite(line.data(), 1, line.size(), terminal_);
    std::fflush(terminal_);
    shown_ = true;
}

void ProgressBar::clear() {
    if (!enabled_ || !shown_)
        return;
    std::fputs("\r\x1b[K", terminal_);
    std::fflush(terminal_);
    shown_ = false;
}

}  // namespace tq::cli
