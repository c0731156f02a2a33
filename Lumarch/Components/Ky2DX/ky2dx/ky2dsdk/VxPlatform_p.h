#pragma once
// Internals of the platform layer shared by its source files (not for other libraries).
#include <cstdint>
#include <string>
#include <vector>

namespace ky2d {

// UTF-8 to UTF-16 units; false on invalid UTF-8 (overlong forms, surrogates, values over U+10FFFF, truncation).
bool vxutf8_decode_utf16(const char* text, size_t length, std::vector<std::uint16_t>& out);

// The default font file and its face index inside a collection.
void vxdefault_font_face(std::string& path, int& faceIndex);

// Reads a whole file of at most 2 GiB; false (logged) otherwise.
bool vxread_file_bounded(const std::string& path, std::vector<std::uint8_t>& out);

// True when `path`, resolved, lies inside `folder` (both made canonical; `path` need not exist).
bool vxpath_inside(const std::string& path, const std::string& folder);

}  // namespace ky2d
