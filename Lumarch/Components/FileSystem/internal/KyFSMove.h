#pragma once
// Moving one file or folder without ever replacing what lies at the destination. Within one file system it is a
// rename that fails when the destination exists; across file systems a regular file is copied into a temporary
// name beside the destination, flushed, linked under the final name (which again refuses an existing one) and only
// then removed at the source, so a failure at any step leaves the source whole. Folders are not copied across file
// systems. Stateless; safe from any thread.
#include <filesystem>

#include "platform/foundation/Error.h"

namespace ky::internal {

// True when `from` now lies at `to`. On failure nothing is lost: the source stays (and `error` says why); an
// existing destination gives EEXIST.
[[nodiscard]] bool moveItemWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                            platform::Error* error = nullptr);

}  // namespace ky::internal
