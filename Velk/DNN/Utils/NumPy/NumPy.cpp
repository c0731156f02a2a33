/*
 * Converts between .npy files and NpyArray values. Loading reads front to back, checking magic,
 * version, header length and header text in turn, then finds the type, order flag and shape by
 * searching that text. The element bytes follow, and a byte swap and an axis reversal bring them
 * to one form where needed. Saving builds the header text first and writes it ahead of the block;
 * the float overload packs its input into an NpyArray and hands it on. Both directions share the
 * type tables.
 */
#include "Velk/DNN/Utils/NumPy/NumPy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Base/Stream.h"
#include "Velk/DNN/Base/SystemInfo.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace unpy {
namespace {

const unsigned char kMagic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
// The position in these parallel tables is the data kind, so they must stay aligned. Index 9, for
// example, reads 'f', '4' and 4 bytes.
const char kTypeKinds[11] = {'u', 'u', 'u', 'u', 'i', 'i', 'i', 'i', 'f', 'f', 'f'};
const char kTypeSizes[11] = {'1', '2', '4', '8', '1', '2', '4', '8', '2', '4', '8'};
const int32_t kTypeBytes[11] = {1, 2, 4, 8, 1, 2, 4, 8, 2, 4, 8};

bool LoadFail(const char* text) {
  VELK_LOG_ERROR << "[unpy::LoadTensor] " << text;
  return false;
}
bool SaveFail(const char* text) {
  VELK_LOG_ERROR << "[unpy::SaveTensor] " << text;
  return false;
}

// Reverses each element's bytes in place: with width 4, bytes 0 and 3 swap, then 1 and 2.
void SwapElements(uint8_t* data, uint64_t count, int32_t width) {
  if (width == 1) return;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* e = data + i * width;
    for (int32_t a = 0, b = width - 1; a < b; ++a, --b) std::swap(e[a], e[b]);
  }
}

// Rearranges Fortran-order elements into C order: the Fortran array of shape (d0..dn-1) is a C array of shape
// (dn-1..d0), so reversing its axes gives the C layout.
bool FortranToC(NpyArray& a, int32_t width, uint64_t count) {
  const int32_t rank = static_cast<int32_t>(a.shape.size());
  if (rank <= 1) return true;
  if (rank > velk::MaxTensorDim) return false;
  if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  int32_t sizes[velk::MaxTensorDim], perm[velk::MaxTensorDim];
  // A (2, 3) array gets sizes {3, 2} and perm {1, 0}; stored elements 1 4 2 5 3 6 then come out as
  // 1 2 3 4 5 6.
  for (int32_t i = 0; i < rank; ++i) {
    sizes[i] = a.shape[rank - 1 - i];
    perm[i] = rank - 1 - i;
  }
  // The result goes to a second block, and a.data is replaced only once the copy has succeeded, so
  // a failure leaves the original bytes in place.
  velk::NMemory::RefCntMem converted;
  if (!converted.Allocate(count * width, 64)) return false;
  bool ok = false;
  switch (width) {
    case 1:
      ok = velk::NTensor::PermuteCopy<uint8_t, uint8_t>(converted.Data(), a.data.Data(), rank, sizes, perm);
      break;
    case 2:
      ok = velk::NTensor::PermuteCopy<uint16_t, uint16_t>(reinterpret_cast<uint16_t*>(converted.Data()),
                                                          reinterpret_cast<const uint16_t*>(a.data.Data()), rank,
                                                          sizes, perm);
      break;
    case 4:
      ok = velk::NTensor::PermuteCopy<uint32_t, uint32_t>(reinterpret_cast<uint32_t*>(converted.Data()),
                                                          reinterpret_cast<const uint32_t*>(a.data.Data()), rank,
                                                          sizes, perm);
      break;
    default: {
      // 8-byte elements: permute indices, then move the elements.
      std::vector<uint32_t> index(count);
      std::vector<uint32_t> iota(count);
      // iota numbers the elements in file order; permuting the numbers tells each target place
      // which element to fetch. For a (3, 2) array index becomes 0 3 1 4 2 5.
      for (uint64_t i = 0; i < count; ++i) iota[i] = static_cast<uint32_t>(i);
      ok = velk::NTensor::PermuteCopy<uint32_t, uint32_t>(index.data(), iota.data(), rank, sizes, perm);
      if (ok)
        for (uint64_t i = 0; i < count; ++i)
          std::memcpy(converted.Data() + i * width, a.data.Data() + uint64_t{index[i]} * width, width);
      break;
    }
  }
  if (!ok) return false;
  a.data = converted;
  return true;
}

}  // namespace

int32_t DataKindFromNpyType(char kind, char size) {
  for (int32_t k = 0; k < 11; ++k)
    if (kTypeKinds[k] == kind && kTypeSizes[k] == size) return k;
  return -1;
}

int32_t NpyTypeOfDataKind(int32_t dataKind, char& kind, char& size) {
  if (dataKind < 0 || dataKind > 10) return 0;
  kind = kTypeKinds[dataKind];
  size = kTypeSizes[dataKind];
  return kTypeBytes[dataKind];
}

bool LoadTensor(NpyArray& out, const char* path) {
  if (!path) return LoadFail("Empty filename");
  velk::NStream::CSequentialInputFile file;
  if (!file.Open(path)) return LoadFail("Failed to open file for read");
  uint64_t got = 0;
  unsigned char magic[6];
  if (!file.Read(magic, 6, got)) return LoadFail("Illegal file size");
  if (std::memcmp(magic, kMagic, 6) != 0) return LoadFail("Unsupported file format");
  unsigned char version[2];
  if (!file.Read(version, 2, got)) return LoadFail("Illegal file size");
  if (version[0] != 1 || version[1] != 0) return LoadFail("Only support file version 1.0");
  unsigned char len[2];
  if (!file.Read(len, 2, got)) return LoadFail("Illegal file size");
  // The length is stored low byte first: bytes 70 and 0 give H = 70, and 70 + 10 = 80 is a
  // multiple of 16.
  const uint32_t H = len[0] | (uint32_t{len[1]} << 8);
  if ((H + 10) % 16 != 0) return LoadFail("Illegal header length");
  std::string header(H, '\0');
  if (H == 0 || !file.Read(header.data(), H, got)) return LoadFail("Illegal header data");
  if (header.back() != '\n') return LoadFail("Illegal end of header string");

  // Type: "descr': '" then byte order, kind and size characters.
  const size_t p = header.size() >= 5 ? header.find("descr") : std::string::npos;
  // The offsets rely on the exact spelling descr': '<f4', with order 9 characters past the d, kind
  // 10 and size 11. The check keeps the last of them inside the header.
  if (p == std::string::npos || p + 11 >= H) return LoadFail("Illegal header data 'descr'");
  const char order = header[p + 9];
  const char kindChar = header[p + 10];
  const char sizeChar = header[p + 11];
  // '|' means "not applicable": numpy writes it for one-byte types.
  if (order == '<') {
    out.littleEndian = true;
  } else if (order == '>') {
    out.littleEndian = false;
  } else if (order == '|' && sizeChar == '1') {
    out.littleEndian = true;
  } else {
    return LoadFail("Illegal header data 'descr'");
  }
  const int32_t kind = DataKindFromNpyType(kindChar, sizeChar);
  if (kind < 0) return LoadFail("Unsupported data type");
  out.dataKind = kind;

  const size_t q = header.size() >= 13 ? header.find("fortran_order") : std::string::npos;
  if (q == std::string::npos) return LoadFail("Illegal header data 'fortran_order'");
  // The value starts 16 characters after the f of fortran_order. Text other than True there, or a
  // header that ends too soon, counts as C order.
  out.fortranOrder = q + 16 + 4 <= header.size() && header.compare(q + 16, 4, "True") == 0;

  out.shape.clear();
  const size_t open = header.find('(');
  const size_t close = open == std::string::npos ? std::string::npos : header.find(')', open);
  // At least two characters must lie between the parentheses, so (4,) passes and () fails; dims is
  // therefore not empty when back() is called.
  if (open == std::string::npos || close == std::string::npos || close - open < 3)
    return LoadFail("Illegal header data 'shape'");
  const std::string dims = header.substr(open + 1, close - open - 1);
  size_t count = 1;
  // A final comma marks the one-axis form "4,", which keeps count at 1; "2, 3" has one separator
  // and gives 2.
  if (dims.back() != ',')
    for (char c : dims)
      if (c == ',') ++count;
  if (count > static_cast<size_t>(velk::MaxTensorDim)) return LoadFail("Illegal shape");
  uint64_t elements = 1;
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = dims.find(',', pos);
    const std::string part = dims.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? dims.size() : comma + 1;
    // strtoll skips leading blanks and stops at the first non-digit, so " 2L", as SaveTensor
    // writes it, reads as 2. Text without a number gives 0 and overlong numbers saturate; both
    // fail the range test.
    const long long v = std::strtoll(part.c_str(), nullptr, 10);
    if (v < 1 || v > std::numeric_limits<int32_t>::max()) return LoadFail("Illegal shape");
    if (elements > std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(v)) return LoadFail("Tensor is too big");
    elements *= static_cast<uint64_t>(v);
    out.shape.push_back(static_cast<int32_t>(v));
  }
  const int32_t width = kTypeBytes[kind];
  if (elements > std::numeric_limits<uint64_t>::max() / width) return LoadFail("Tensor is too big");
  const uint64_t bytes = elements * width;
  // The element bytes must be in the file before anything that large is allocated.
  if (bytes > file.BytesLeft()) return LoadFail("Failed to read tensor data");
  if (!out.data.Allocate(bytes, 64)) return LoadFail("Failed to allocate tensor");
  if (!file.Read(out.data.Data(), bytes, got)) return LoadFail("Failed to read tensor data");

  // The flag describes the file's bytes until they are swapped, then those in memory, so a later
  // SaveTensor writes the matching order character.
  if (!out.littleEndian) {
    SwapElements(out.data.Data(), elements, width);
    out.littleEndian = true;
  }
  if (out.fortranOrder) {
    if (!FortranToC(out, width, elements)) return LoadFail("Unsupported Fortran-order tensor");
    out.fortranOrder = false;
  }
  return true;
}

// The header says C order whatever fortranOrder holds, so the caller must pass C-order data. The
// argument checks come before Open, so a refused call creates no file.
bool SaveTensor(const NpyArray& array, const char* path) {
  if (!array.data.Data() || array.shape.empty()) return SaveFail("Empty tensor");
  if (!path) return SaveFail("Empty filename");
  char kind = 0, size = 0;
  if (NpyTypeOfDataKind(array.dataKind, kind, size) == 0) return SaveFail("Illegal tensor data kind");
  std::string header = "{'descr': '";
  header += array.littleEndian ? '<' : '>';
  header += kind;
  header += size;
  header += "', 'fortran_order': False, 'shape': (";
  for (size_t i = 0; i < array.shape.size(); ++i) {
    if (i) header += ", ";
    header += std::to_string(array.shape[i]) + "L";
  }
  if (array.shape.size() == 1) header += ",";
  header += "), }";
  // padding is 1 to 16, so the newline overwrites a blank and not the closing brace. A
  // 65-character dictionary has (65 + 10) % 16 = 11, gets 5 more characters and ends at 70.
  const size_t padding = 16 - ((header.size() + 10) % 16);
  header.append(padding, ' ');
  header.back() = '\n';
  const size_t headerStrLenValue = header.size();
  VELK_ASSERT((headerStrLenValue + 10) % 16 == 0);
  // The length field has two bytes, so 65535 is the largest value it can hold.
  if (headerStrLenValue >= 65536) return SaveFail("Shape is too large");
  velk::NStream::CSequentialOutputFile file;
  if (!file.Open(path)) return SaveFail("Failed to open file for write");
  const unsigned char version[2] = {1, 0};
  const unsigned char len[2] = {static_cast<unsigned char>(headerStrLenValue & 0xFF),
                                static_cast<unsigned char>(headerStrLenValue >> 8)};
  if (!file.Write(kMagic, 6) || !file.Write(version, 2) || !file.Write(len, 2) ||
      !file.Write(header.data(), header.size()))
    return SaveFail("Failed to write file header");
  // The byte count is the block's size and not a product of the shape, so the block must hold
  // exactly the elements the shape describes.
  if (!file.Write(array.data.Data(), array.data.Size()) || !file.Flush()) return SaveFail("Failed to write file data");
  return true;
}

// Makes a dense copy and passes it to the other overload, which does the writing. With sizes {2,
// 2} and strides {3, 1} the elements at offsets 0, 1, 3 and 4 are taken.
bool SaveTensor(const float* data, const char* path, int32_t rank, const int32_t* sizes, const int32_t* strides) {
  if (!data || !sizes || rank <= 0) return SaveFail("Empty tensor");
  if (!path) return SaveFail("Empty filename");
  if (rank > velk::MaxTensorDim) return SaveFail("Illegal tensor");
  int32_t count = 1;
  for (int32_t i = 0; i < rank; ++i) {
    if (sizes[i] <= 0 || (strides && strides[i] == 0)) return SaveFail("Illegal tensor");
    // Both operands are positive here, so dividing detects an overflow before count is multiplied.
    if (count > std::numeric_limits<int32_t>::max() / sizes[i]) return SaveFail("Tensor is too big");
    count *= sizes[i];
  }
  NpyArray array;
  if (strides) {
    if (!array.data.Allocate(static_cast<uint64_t>(count) * 4, 64)) return SaveFail("CopyTensor failed");
    if (!velk::NTensor::CopyStrided<float, float>(reinterpret_cast<float*>(array.data.Data()), data, rank, sizes,
                                                  strides))
      return SaveFail("CopyTensor failed");
  } else {
    // Blocks own their bytes, so dense data is copied once as well.
    if (!array.data.Allocate(static_cast<uint64_t>(count) * 4, 64)) return SaveFail("CopyTensor failed");
    std::memcpy(array.data.Data(), data, static_cast<size_t>(count) * 4);
  }
  array.shape.assign(sizes, sizes + rank);
  array.dataKind = 9;
  // The floats are copied without a swap, so the header has to name the byte order of the running
  // machine.
  array.littleEndian = velk::GetSystemInfo().littleEndian != 0;
  array.fortranOrder = false;
  return SaveTensor(array, path);
}

}  // namespace unpy
