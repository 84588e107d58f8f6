#include "pass/passlabels.h"

#include <utility>

#include "outcome/texts.h"

namespace tq::check {

PassLabels::PassLabels(Show status, Show progress)
    : status_(std::move(status)), progress_(std::move(progress)) {}

void PassLabels::passStarted() {
    progress_(kProgressRunning);
}

void PassLabels::noChainStarted() {
    status_(kNoChainStarted);
    progress_(kProgressStopped);
}

void PassLabels::checking(std::string_view address) {
    status_(address);
}

void PassLabels::completed() {
    status_(kCompletionMessage);
    progress_(kProgressDone);
}

// The status keeps the last address: it names where the pass stood.
void PassLabels::stopped() {
    progress_(kProgressStopped);
}

}  // namespace tq::check
