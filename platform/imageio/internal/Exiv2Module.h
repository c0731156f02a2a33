#pragma once
// Exiv2 lives in a module of its own (lib/halcyra/libhalcyra-exiv2.so, opened by the first metadata read, embedded
// preview or EXIF look-up that needs it), so that programs linking this library start without Exiv2: its 19,000
// relocations and its tables' static constructors ran at every start. What the library and the module agree on:
// Exiv2 reads an input of a known content type and answers with this library's own records; nothing Exiv2's
// crosses, and nothing throws across. Both sides are built from the same tree by the same compiler. Only this
// library includes it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/ImageMetadata.h"
#include "platform/imageio/internal/ExifMapping.h"

namespace platform::imageio {

// What Exiv2 reads: the file at `path` when `bytes` is null, else the `size` bytes at `bytes` (read in place, so
// they outlive the call). `type` is the content type our sniffer found: Exiv2 reads only with that type's reader.
struct Exiv2Input {
  std::filesystem::path path;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::string type;
};

// Exiv2's reading of the EXIF data and its own idea of the pixel size.
struct Exiv2Facts {
  ExifDictionaries dictionaries;
  int width = 0;
  int height = 0;
};

// Each call says in `why` what Exiv2 reported when it failed (empty when it merely found nothing).
struct Exiv2Functions {
  // ImageMetadata's read: nothing, with one of ImageMetadata's error codes and a message, when it fails.
  std::optional<ImageMetadata> (*readMetadata)(const Exiv2Input& input, int* errorCode, std::string* why);
  std::optional<Exiv2Facts> (*readFacts)(const Exiv2Input& input, std::string* why);
  // EmbeddedPreview's list, extract and exiv2SizeAndOrientation over the input.
  std::vector<EmbeddedPreviewInfo> (*listPreviews)(const Exiv2Input& input, std::string* why);
  std::optional<Data> (*extractPreview)(const Exiv2Input& input, std::size_t index, bool withFileMetadata,
                                        std::string* why);
  std::optional<EmbeddedPreview::SizeAndOrientation> (*sizeAndOrientation)(const Exiv2Input& input, std::string* why);
};

inline constexpr const char* kExiv2ModuleFile = "libhalcyra-exiv2.so";
inline constexpr const char* kExiv2FunctionsSymbol = "halcyra_exiv2_functions";
using Exiv2FunctionsEntry = const Exiv2Functions* (*)();
extern "C" const Exiv2Functions* halcyra_exiv2_functions();

// The module's functions, opened by the first call, once per process. Null when the module cannot be opened
// (logged once as a warning; `error` then gets the reason, the same on every call).
const Exiv2Functions* exiv2(std::string* error = nullptr);

}  // namespace platform::imageio
