#pragma once
// The one way this library opens a file with Exiv2. Exiv2 0.27 picks its reader by content, trying every format it
// knows, its video readers included; its QuickTime reader loops forever and reads past its buffers on files that
// merely look like movies (an "ftyp" box with an unknown brand, a TIFF or ICO header with "pnot" at offset 4). So
// Exiv2's choice is checked first against the type our own sniffer found, and a file is opened only with a reader
// of that type: never a video reader, never a reader of another format. Only this library uses it.
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::imageio {

// Mutes Exiv2's log and sets up its XMP toolkit with a lock; once per process (every open below calls it).
void initExiv2();

// True when Exiv2's image type `exiv2Type` (Exiv2::ImageType::*) reads files of our type `typeIdentifier`.
bool exiv2TypeAgrees(int exiv2Type, const std::string& typeIdentifier);

// The image of `path` / of the bytes, metadata not yet read, when Exiv2's reader agrees with `typeIdentifier`;
// null otherwise. May throw Exiv2::AnyError like Exiv2 itself: callers catch at their boundary.
Exiv2::Image::AutoPtr openExiv2(const std::filesystem::path& path, const std::string& typeIdentifier);
Exiv2::Image::AutoPtr openExiv2(const std::uint8_t* bytes, std::size_t size, const std::string& typeIdentifier);

}  // namespace platform::imageio
