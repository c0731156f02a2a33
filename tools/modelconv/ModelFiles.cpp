/*
 * Moves whole files between disk and memory and prepares description text for writing. Failures
 * come back as false with a message in error, not as exceptions from the streams, whose state is
 * tested after each step.
 */
#include "tools/modelconv/ModelFiles.h"

#include "kelvo/codec/model_codec.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace modelconv {

bool readWhole(const std::string& path, size_t maxBytes, std::string* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1, which lands here too. The bound is tested before the buffer is
  // allocated, so an oversized file costs no memory.
  if (size < 0 || static_cast<uint64_t>(size) > maxBytes) {
    *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  in.seekg(0);
  out->assign(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(out->data(), size)) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool writeWhole(const std::string& path, const std::string& data, std::string* error) {
  const std::filesystem::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    // Flushing inside the test brings out errors of buffered data before the rename; the enclosing
    // block then closes the file.
    if (!out || !out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
      *error = "cannot write " + tmp;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    *error = "cannot replace " + path + ": " + ec.message();
    // The message is built first because this call overwrites ec.
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

std::string encipherDescription(const std::string& text, const uint32_t* key) {
  std::string bytes = text;
  // Whole blocks plus one: 5 bytes become 8, 8 become 16, and empty text becomes 8 zeros.
  bytes.resize((text.size() / 8 + 1) * 8, '\0');
  xtea_encipher_buffer(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()), key);
  return bytes;
}

}  // namespace modelconv
