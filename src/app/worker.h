#pragma once
// How long work leaves the GUI thread and how its results come back.
//
// A worker is a plain detached thread per action: nothing waits for it, so
// closing the window ends the program at once (see ui/run.h). The global
// thread pool is avoided on purpose: its destructor waits for running tasks.

#include "core/error.h"

#include <QObject>

#include <functional>

namespace velmora::app {

// Runs `fn` on the thread of `receiver` and returns at once. Functions queued
// on one receiver run in the order they were queued, which is what lets a
// worker's "not busy" take effect before its result handler.
void queueToGui(QObject* receiver, std::function<void()> fn);

// Runs `body` on a new thread of its own. A fault escaping `body` (an
// exception) becomes an error handed to `onFault` on that same thread, so an
// action reports it as its own failure instead of ending the program.
void startWorker(std::function<void()> body, std::function<void(const core::Error&)> onFault);

}  // namespace velmora::app
