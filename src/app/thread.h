#pragma once
// The window thread, which owns every widget, and what other threads may ask of it.
#include <functional>

class QObject;

namespace tq::app {

// Runs `work` on the thread of `context` (an object of the window thread) soon, and returns at
// once, from any thread: a worker never waits for the window. The window thread serves posted
// work whenever it waits for events: in the main loop, in processPendingEvents and inside modal
// dialogs; in the order it was posted from one thread. Work still waiting when `context` is
// destroyed is dropped unrun.
void postToWindowThread(QObject& context, std::function<void()> work);

// Dispatches the events already waiting; a quit request is left for the main loop. Does
// nothing on a worker.
void processPendingEvents();

// Ends the process at once with `code`: no static destructor runs while workers are still
// inside the network client.
[[noreturn]] void exitProcess(int code);

}  // namespace tq::app
