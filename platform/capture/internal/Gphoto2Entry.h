#pragma once
// What the program and its camera module (libhalcyra-capture.so, the libgphoto2 back end) agree on. Both sides are
// built from the same tree by the same compiler, so the back end crosses as a C++ object.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

namespace platform::capture {

class CameraBackend;

// Dates a served folder's photo by its shot date (the program's image reader, which the module does not carry).
using ShotDate = std::optional<Date> (*)(const std::string& path);

// The module's entry point: a new back end serving `servedFolders` as "Directory Browse" cameras; the caller owns it.
using Gphoto2BackendCreate = CameraBackend* (*)(const std::vector<std::string>* servedFolders, ShotDate shotDate);
inline constexpr const char* kGphoto2ModuleFile = "libhalcyra-capture.so";
inline constexpr const char* kGphoto2CreateSymbol = "halcyra_gphoto2_backend_create";

extern "C" CameraBackend* halcyra_gphoto2_backend_create(const std::vector<std::string>* servedFolders,
                                                         ShotDate shotDate);

}  // namespace platform::capture
