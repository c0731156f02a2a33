#pragma once
// Moving one file or folder without ever replacing what lies at the destination. Within one file system it is a
// rename that fails when the destination exists; across file systems a regular file is copied into a temporary
// name beside the destination, flushed, linked under the final name (which again refuses an existing one) and only
// then removed at the source, so a failure at any step leaves the source whole. Folders are not copied across file
// systems. Stateless; safe from any thread.
#include <filesystem>

#include "platform/foundation/Error.h"

namespace ky::internal {

// True when `from` now lies at `to`. On failure nothing is lost and nothing is added: the source stays (and
// `error` says why), and a copy or link already made at `to` is taken away again (a source in a folder that lets
// the file be read but not removed would otherwise leave one more copy at every try); an existing destination
// gives EEXIST.
[[nodiscard]] bool moveItemWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                            platform::Error* error = nullptr);

// Test hook: the calls that change the source, so a test can make them fail where the system would not (root
// may unlink from a read-only folder) or take the copying road on one file system. Pass nullptr to go back to
// the real calls. Not for production code; not to be changed while moves run.
struct MoveSystemCalls {
  int (*renameNoReplace)(const char* from, const char* to);  // renameat2 with RENAME_NOREPLACE
  int (*unlinkSource)(const char* path);
};
void setMoveSystemCallsForTesting(const MoveSystemCalls* calls);
// The hook for a scope: `calls` (which must outlive it) from construction, the real calls again at its end.
class ScopedMoveSystemCallsForTesting {
 public:
  explicit ScopedMoveSystemCallsForTesting(const MoveSystemCalls& calls) { setMoveSystemCallsForTesting(&calls); }
  ~ScopedMoveSystemCallsForTesting() { setMoveSystemCallsForTesting(nullptr); }
  ScopedMoveSystemCallsForTesting(const ScopedMoveSystemCallsForTesting&) = delete;
  ScopedMoveSystemCallsForTesting& operator=(const ScopedMoveSystemCallsForTesting&) = delete;
};

}  // namespace ky::internal
