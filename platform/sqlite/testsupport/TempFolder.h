#pragma once
// Test helper: a fresh folder under the temporary folder, removed with its contents on destruction.
#include "platform/foundation/testsupport/TempDir.h"

namespace platform::testing {
using TempFolder = TempDir;
}  // namespace platform::testing
