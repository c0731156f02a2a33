#pragma once
// A temporary folder for one test, removed with everything in it at the end.
#include "platform/foundation/testsupport/TempDir.h"

namespace fenlow::testing {
using TempFolder = platform::testing::TempDir;
}  // namespace fenlow::testing
