#pragma once
// Starting the program again after it has ended: scheduleRelaunch() leaves behind a small waiter process (its own
// session, none of our open files) that waits for this process to end and then runs `executable` with `arguments`.
// The caller then quits normally, so queued key-value writes and defaults are saved before the new copy starts, and
// the new copy never meets the old one's single-instance lock.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace KyRelaunch {

// False (with `error`) when the waiter could not be started; nothing will run then.
bool scheduleRelaunch(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      platform::Error* error = nullptr);

}  // namespace KyRelaunch
