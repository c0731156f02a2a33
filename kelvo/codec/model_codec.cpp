/*
 * Enciphers and deciphers 8-byte blocks with XTEA, in memory and from file to file. Both buffer
 * forms end in the same two block functions and differ in the tail: Do ciphers a padded copy,
 * cipher_buffer leaves it alone. The file functions avoid tails altogether, because readFile hands
 * on whole blocks. Failures travel up as the result codes of readFile and writeFile.
 */
#include "kelvo/codec/model_codec.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace nzface_tracking {

namespace {
constexpr uint32_t kDelta = 0x9E3779B9u;
}

// Each half is changed by a mix of the other half, the running sum and one key word. The first
// update uses the sum before delta is added and the second the sum after it, so in cycle one (sum
// 0, then 0x9E3779B9) the key words are key[0] and key[3].
void EncryptionWrapper::xtea_encipher(uint32_t rounds, uint32_t v[2], const uint32_t key[4]) {
  uint32_t v0 = v[0], v1 = v[1], sum = 0;
  for (uint32_t i = 0; i < rounds; ++i) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    sum += kDelta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
  }
  v[0] = v0;
  v[1] = v1;
}

void EncryptionWrapper::xtea_decipher(uint32_t rounds, uint32_t v[2], const uint32_t key[4]) {
  // Starts where enciphering ended, modulo 2^32: for 32 rounds that is 0xC6EF3720. The loop then
  // undoes the steps in reverse order.
  uint32_t v0 = v[0], v1 = v[1], sum = kDelta * rounds;
  for (uint32_t i = 0; i < rounds; ++i) {
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    sum -= kDelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
  }
  v[0] = v0;
  v[1] = v1;
}

namespace {

void load_block(const unsigned char* p, uint32_t v[2]) {
  // Assembled by shifts, so the result does not depend on the host's byte order: bytes 1 2 3 4
  // give 0x04030201.
  v[0] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  v[1] = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
}

void store_block(unsigned char* p, const uint32_t v[2]) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<unsigned char>(v[0] >> (8 * i));
    p[4 + i] = static_cast<unsigned char>(v[1] >> (8 * i));
  }
}

void cipher_block(unsigned char* p, bool encrypt, const uint32_t* key) {
  uint32_t v[2];
  load_block(p, v);
  if (encrypt)
    EncryptionWrapper::xtea_encipher(32, v, key);
  else
    EncryptionWrapper::xtea_decipher(32, v, key);
  store_block(p, v);
}

}  // namespace

void EncryptionWrapper::Do(unsigned char* data, int32_t length, bool encrypt, const uint32_t* key) {
  if (!data || !key || length <= 0) return;
  const int32_t blocks = length / 8;
  for (int32_t b = 0; b < blocks; ++b) cipher_block(data + 8 * b, encrypt, key);
  const int32_t tail = length % 8;
  // With length 13, one block is ciphered in place and 5 bytes go through the copy. Three ciphered
  // bytes are dropped, so only lengths that are multiples of 8 can be turned back in full.
  if (tail) {
    unsigned char block[8] = {0};
    std::memcpy(block, data + 8 * blocks, static_cast<size_t>(tail));
    cipher_block(block, encrypt, key);
    std::memcpy(data + 8 * blocks, block, static_cast<size_t>(tail));
  }
}

}  // namespace nzface_tracking

namespace {

void cipher_buffer(unsigned char* buf, int32_t length, const uint32_t* key, bool encrypt) {
  // Printed before the checks below, so a length of 5 gives the message and changes nothing.
  if (length % 8 != 0) std::printf("encode may not match decode\n");
  if (!buf || !key || length < 8) return;
  for (int32_t b = 0; b < length / 8; ++b) {
    uint32_t v[2];
    unsigned char* p = buf + 8 * b;
    v[0] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    v[1] = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
    if (encrypt)
      nzface_tracking::EncryptionWrapper::xtea_encipher(32, v, key);
    else
      nzface_tracking::EncryptionWrapper::xtea_decipher(32, v, key);
    for (int i = 0; i < 4; ++i) {
      p[i] = static_cast<unsigned char>(v[0] >> (8 * i));
      p[4 + i] = static_cast<unsigned char>(v[1] >> (8 * i));
    }
  }
}

}  // namespace

void xtea_encipher_buffer(unsigned char* buf, int32_t length, const uint32_t* key) {
  cipher_buffer(buf, length, key, true);
}

void xtea_decipher_buffer(unsigned char* buf, int32_t length, const uint32_t* key) {
  cipher_buffer(buf, length, key, false);
}

int32_t readFile(const std::string& path, std::string& out, bool filter) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::printf("open file failed: %s\n", path.c_str());
    return 1;
  }
  // Stays -1 when seeking fails, which is then reported like an empty file.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  // A file whose length does not fit a signed 32-bit count is refused like an empty one.
  if (size <= 0 || size > 0x7FFFFFF0L) {
    std::printf("open file length <= 0: %s\n", path.c_str());
    std::fclose(f);
    return 2;
  }
  std::fseek(f, 0, SEEK_SET);
  // Rounds up: 13 becomes 16, 16 stays 16. The limit above is itself a multiple of 8, so the
  // padded size still fits the int32_t casts in encodeFile and decodeFile.
  const size_t padded = (static_cast<size_t>(size) + 7) / 8 * 8;
  std::vector<char> buf(padded, 0);
  const size_t got = std::fread(buf.data(), 1, static_cast<size_t>(size), f);
  std::fclose(f);
  // A file that shrank while being read keeps zeros where its bytes are missing.
  (void)got;
  size_t length = padded;
  if (filter) {
    size_t kept = 0;
    // Runs over the padding too, so its zeros count as kept: 12 bytes with 9 quotes are padded to
    // 16, 7 are kept, and the length becomes 8. A file of 8 quotes gives an empty result with code
    // 0.
    for (size_t i = 0; i < padded; ++i)
      if (buf[i] != '\n' && buf[i] != '"') buf[kept++] = buf[i];
    // Clears the old text behind the kept bytes, which would otherwise end up in the padding.
    std::fill(buf.begin() + static_cast<long>(kept), buf.end(), 0);
    length = (kept + 7) / 8 * 8;
  }
  out.assign(buf.data(), length);
  return 0;
}

int32_t writeFile(const std::string& path, const std::string& data) {
  // Checked before opening, since "wb" would already have emptied an existing file.
  if (data.empty()) {
    std::printf("text nil, or length <= 0");
    return 2;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::printf("open file failed: %s\n", path.c_str());
    return 1;
  }
  const size_t written = std::fwrite(data.data(), 1, data.size(), f);
  // Closing flushes buffered bytes, so a failed write may show only here.
  const bool closed = std::fclose(f) == 0;
  // A short write (a full disk) is reported like a file that cannot be written.
  if (written != data.size() || !closed) {
    std::printf("write file failed: %s\n", path.c_str());
    return 1;
  }
  return 0;
}

int32_t encodeFile(const std::string& in_path, const std::string& out_path, const uint32_t* key) {
  std::string content;
  // Code 2 can come from here for an empty file, or from writeFile below when filtering removed
  // everything.
  int32_t r = readFile(in_path, content, true);
  if (r != 0) {
    std::printf("encodeFile::readFile failed");
    return r;
  }
  xtea_encipher_buffer(reinterpret_cast<unsigned char*>(content.data()), static_cast<int32_t>(content.size()), key);
  r = writeFile(out_path, content);
  if (r != 0) std::printf("encodeFile::writeFile failed");
  return r;
}

int32_t decodeFile(const std::string& in_path, std::string& out, const uint32_t* key) {
  out.clear();
  std::string content;
  // Not filtered, because enciphered bytes may happen to equal a newline or a quote. A result of 0
  // means the file was read; the key itself is not checked.
  const int32_t r = readFile(in_path, content, false);
  if (r != 0) {
    std::printf("decodeFile::readFile failed");
    return r;
  }
  xtea_decipher_buffer(reinterpret_cast<unsigned char*>(content.data()), static_cast<int32_t>(content.size()), key);
  out = std::move(content);
  return 0;
}
