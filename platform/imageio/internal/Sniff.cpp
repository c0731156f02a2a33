#include "platform/imageio/internal/Sniff.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace platform::imageio {

FileType sniffType(const ByteReader& reader) {
  // Most formats show in their first bytes; TIFF-based RAW files and ftyp boxes may need the full sniff length.
  std::uint8_t first[4096];  // not zero-filled: only the bytes read are looked at
  std::size_t n = reader.readAt(0, first, sizeof first);
  FileType type = FileType::fromContents(first, n);
  static const char* const kDecidedEarly[] = {"public.jpeg", "public.png", "com.compuserve.gif",
                                              "org.webmproject.webp", "com.microsoft.bmp",
                                              "com.adobe.photoshop-image"};
  if (std::find(std::begin(kDecidedEarly), std::end(kDecidedEarly), type.identifier()) == std::end(kDecidedEarly) &&
      reader.size() > n) {
    std::unique_ptr<std::uint8_t[]> head(new std::uint8_t[FileType::kSniffBytes]);
    n = reader.readAt(0, head.get(), FileType::kSniffBytes);
    type = FileType::fromContents(head.get(), n);
  }
  // TGA has no signature: it is known by its extension only.
  if (!type.isValid() && n > 0 && !reader.path().empty()) {
    const FileType byName = FileType::fromPath(reader.path());
    if (byName.identifier() == "com.truevision.tga-image") type = byName;
  }
  return type;
}

FileType sniffType(const std::uint8_t* bytes, std::size_t size) {
  return FileType::fromContents(bytes, std::min<std::size_t>(size, FileType::kSniffBytes));
}

}  // namespace platform::imageio
