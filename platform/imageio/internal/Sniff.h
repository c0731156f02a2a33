#pragma once
// The content type of an image's bytes, as every entry point of this library decides it. Only this library uses it.
#include "platform/imageio/internal/ByteReader.h"
#include "platform/system/FileType.h"

namespace platform::imageio {

// The type by content (the first bytes, up to FileType's sniff length where the early bytes do not decide); TGA,
// which has no signature, by its extension.
FileType sniffType(const ByteReader& reader);
// The same over bytes in memory (no extension to consult).
FileType sniffType(const std::uint8_t* bytes, std::size_t size);

}  // namespace platform::imageio
