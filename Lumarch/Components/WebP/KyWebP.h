#pragma once
// WebP files decoded with libwebp: the picture itself, PNG data of it that the platform's readers take like any
// other file, or the picture of any file (WebP through libwebp, other formats through the platform's reader).
// Re-entrant; safe from any thread. A file that is missing, unreadable or not WebP gives nothing.
#include <filesystem>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/imageio/Bitmap.h"

// The decoded WebP: RGBA, straight alpha. Nothing when the file is missing, its header is unreadable or the
// decoding fails. Only the RIFF chunk its header declares is read; a file shorter than that declared size is refused
// before anything is allocated.
std::optional<platform::Bitmap> CGImageFromWebPURL(const std::filesystem::path& url);
// PNG of the decoded WebP; nothing when the file could not be decoded. A failed PNG encoding writes the debug line
// "Failed to write Image" and gives empty data.
std::optional<platform::Data> CreateWebPImageDataRef(const std::filesystem::path& url);
// For a name ending in "webp" (any case) the libwebp picture; for any other file the platform reader's picture.
std::optional<platform::Bitmap> CreateNSImageFromURL(const std::filesystem::path& url);
// True when the lower-cased last path component ends with "webp".
bool KyHasWebPName(const std::filesystem::path& url);
