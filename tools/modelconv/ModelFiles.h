#pragma once
// Reading and writing the converter's files: whole-file reads with a size bound, the XTEA-enciphered description
// files of the face libraries (text zero-padded to whole 8-byte blocks, enciphered block by block) and writes that
// replace a file only once its new content is complete.
#include <cstdint>
#include <string>

namespace modelconv {

// Reads a whole file of at most `maxBytes`; false with `error` set otherwise.
bool readWhole(const std::string& path, size_t maxBytes, std::string* out, std::string* error);
// Writes `data` to a temporary file beside `path` and renames it over `path`.
bool writeWhole(const std::string& path, const std::string& data, std::string* error);
// The text zero-padded to a multiple of 8 bytes (at least one zero byte ends it) and enciphered with `key`.
std::string encipherDescription(const std::string& text, const uint32_t* key);

}  // namespace modelconv
