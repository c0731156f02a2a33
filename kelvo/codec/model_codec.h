#pragma once
// The model file codec: the face service's network files are stored enciphered with XTEA (32 cycles, delta
// 0x9E3779B9, 8-byte blocks of two little-endian 32-bit words) and deciphered in memory. Keys are four 32-bit
// words supplied by the caller; the codec holds none. Messages go to standard output.
#include <cstdint>
#include <string>

// Encipher / decipher the whole 8-byte blocks of `buf` in place. A length that is not a multiple of 8 prints
// "encode may not match decode" and leaves the trailing bytes as they are; below 8 nothing is changed.
void xtea_encipher_buffer(unsigned char* buf, int32_t length, const uint32_t* key);
void xtea_decipher_buffer(unsigned char* buf, int32_t length, const uint32_t* key);

// Reads a whole file, zero-padded to a multiple of 8 bytes; with `filter` newline and double-quote bytes are
// removed first. 0, 1 (cannot open), 2 (empty file).
int32_t readFile(const std::string& path, std::string& out, bool filter);
// Writes `data` to `path` (created or replaced). 0, 1 (cannot open or write), 2 (empty data).
int32_t writeFile(const std::string& path, const std::string& data);
// readFile (filtered), encipher, writeFile.
int32_t encodeFile(const std::string& in_path, const std::string& out_path, const uint32_t* key);
// readFile (not filtered), decipher into `out` (padding included).
int32_t decodeFile(const std::string& in_path, std::string& out, const uint32_t* key);

namespace nzface_tracking {

// Stateless form of the same cipher, for the face alignment code.
class EncryptionWrapper {
 public:
  EncryptionWrapper() = default;
  ~EncryptionWrapper() = default;

  // Enciphers (encrypt true) or deciphers `data` in place. A trailing partial block is zero-padded to 8 bytes,
  // ciphered as one block and only its leading bytes are written back.
  void Do(unsigned char* data, int32_t length, bool encrypt, const uint32_t* key);
  // One block with `rounds` cycles (deciphering starts from delta * rounds).
  static void xtea_encipher(uint32_t rounds, uint32_t v[2], const uint32_t key[4]);
  static void xtea_decipher(uint32_t rounds, uint32_t v[2], const uint32_t key[4]);
  static int GetBlockSize() { return 8; }
};

}  // namespace nzface_tracking
