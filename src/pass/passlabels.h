#pragma once
// What the window's status and progress labels say of a check pass: the one place where the
// pass's events become texts. Kept beside the texts it writes, out of the window, so that a pass
// run without widgets can be held to the same texts.
#include <functional>
#include <string_view>

namespace tq::check {

class PassLabels {
public:
    using Show = std::function<void(std::string_view text)>;
    PassLabels(Show status, Show progress);

    // The events of check/pass.h that the labels show; the pass's results are not theirs.
    void passStarted();
    void noChainStarted();
    void checking(std::string_view address);
    void completed();
    void stopped();

private:
    Show status_;
    Show progress_;
};

}  // namespace tq::check
