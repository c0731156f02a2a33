#pragma once
// Hands the pages of freed heap memory back to the system. malloc keeps what the program frees for its next
// allocations and returns only the top of each arena by itself; after a large set of objects goes at once (the
// records of a large folder, a hundred thousand of them, made on several worker threads and so spread over their
// arenas) those pages stay resident while the next large set takes fresh ones beside them. Whoever drops such a
// set asks for a trim.
//
// Safe from any thread. A trim holds each arena's lock while it walks it: threads allocating meanwhile wait.
namespace platform {

// Trims on a background queue; requests made while one is waiting give one trim.
void releaseFreedMemorySoon();
// Trims on the calling thread, for a caller about to start a large batch of work that would otherwise wait for a
// trim running beside it.
void releaseFreedMemoryNow();

}  // namespace platform
