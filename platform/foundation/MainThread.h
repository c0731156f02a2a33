#pragma once
// Which thread is the process's main thread: the one that runs the main run loop and owns every UI object.
//
// By default it is the process's initial thread (the thread that entered main(); the same test the platform's
// own main-thread check makes), so nothing needs initialising and a worker that happens to touch the main queue
// first cannot claim the role. A host that runs its UI loop on another thread calls setMainThread() on that thread
// before anything else uses the main queue or the main run loop.

namespace platform {

// True on the main thread. Safe from any thread; cheap (one thread-local read after the first call).
bool isMainThread();

// Makes the calling thread the main thread from now on. Call it once, early, before other threads post to the
// main queue; tests and the programs do not need it.
void setMainThread();

}  // namespace platform
