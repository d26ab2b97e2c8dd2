#pragma once
// The one answer to "are we on the main thread", and the one way to post work to it. Any thread.

#include <functional>

class QObject;

namespace zelvorna {

// True on the thread of the application object, and while no application object exists (tests
// and start-up run everything on one thread then).
bool OnMainThread();

// Runs step on the main thread while context lives, after what this thread posted there before
// (Qt's queued calls included). The step travels through a queue of ours under a std::mutex: Qt's
// event queue hands work over behind a futex that ThreadSanitizer cannot see, so that the
// sanitizer sees this hand-off and can still find the races in the step itself.
void PostToMainThread(QObject* context, std::function<void()> step);

} // namespace zelvorna
