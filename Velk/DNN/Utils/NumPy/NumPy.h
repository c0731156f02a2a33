#pragma once
// NumPy ".npy" files, version 1.0: the debug dumps write float tensors, the label front end reads 8-bit images.
// File format: 6-byte magic "\x93NUMPY", major 1, minor 0, u16 little-endian header length H, H bytes of header
// text ending in a newline with 10 + H a multiple of 16, then the raw elements. Big-endian data is converted to
// host order and Fortran-order data to C order on reading, so a loaded array is always little-endian, C order.
// Every failure logs one error line beginning "[unpy::LoadTensor] " or "[unpy::SaveTensor] " and returns false.
#include <cstdint>
#include <vector>

#include "Velk/DNN/Base/RefCntMem.h"

namespace unpy {

// An array read from or to be written to a file: element bytes in `data` (owned, shared on copy), sizes in `shape`.
// LoadTensor fills it only on success; on failure `out` may hold part of a read.
struct NpyArray {
  velk::NMemory::RefCntMem data;
  std::vector<int32_t> shape;
  int32_t dataKind = -1;
  bool littleEndian = true;
  bool fortranOrder = false;
};

// Data kind (0..10) of a kind character and size character, or -1.
int32_t DataKindFromNpyType(char kind, char size);
// Element bytes of a data kind (writing both characters), or 0 for a kind outside 0..10.
int32_t NpyTypeOfDataKind(int32_t dataKind, char& kind, char& size);

bool LoadTensor(NpyArray& out, const char* path);
bool SaveTensor(const NpyArray& array, const char* path);
// Float form: strides in elements, or null for dense data.
bool SaveTensor(const float* data, const char* path, int32_t rank, const int32_t* sizes, const int32_t* strides);

}  // namespace unpy
