/*
 * Reads and writes a network's weight store as one stream with little-endian length words: a
 * count, then per entry a type, a name and a payload whose layout the type decides. read_entries
 * builds a record with make_layer_data, lets it read itself, then files it in records, which owns
 * it, and by_name, which points to it. Records keep raw arrays and expose views into them,
 * refreshed after a read. Memory and stream inputs share this path behind weight_reader and differ
 * in how they bound the count.
 */
#include "kelvo/network/model_res.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>

#include "kelvo/include/kvo_status.h"
#include "kelvo/network/net_description.h"

namespace kelvo {
namespace {

constexpr size_t kChunk = size_t{1} << 20;

// Every entry needs at least its type word and its name length word.
constexpr int64_t kMinEntryBytes = 8;

bool write_array(std::ostream& out, const raw_array& a) {
  // Half arrays go back in half form so a read-write round trip keeps every byte.
  int32_t word = a.size;
  // Six bytes in half form give 0x80000006; read_raw_array sees a negative word and recovers half
  // and size 6.
  if (a.half) word = static_cast<int32_t>(static_cast<uint32_t>(a.size) | 0x80000000u);
  write_int32(out, word);
  if (a.size > 0) out.write(reinterpret_cast<const char*>(a.bytes.data()), a.size);
  return static_cast<bool>(out);
}

}  // namespace

bool memory_weight_reader::read(void* dst, size_t n) {
  if (n > left_) {
    // A short read copies nothing and drops the rest, so a later read of one byte or more fails
    // too.
    left_ = 0;
    return false;
  }
  if (n) std::memcpy(dst, p_, n);
  p_ += n;
  left_ -= n;
  return true;
}

bool istream_weight_reader::read(void* dst, size_t n) {
  in_.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
  return static_cast<size_t>(in_.gcount()) == n;
}

bool istream_weight_reader::at_end() { return in_.peek() == std::char_traits<char>::eof(); }

// Rebuilds the bits of a 32-bit float: the sign moves from bit 15 to 31, the exponent bias changes
// from 15 to 127 and the 10-bit mantissa moves up 13 places. 0x3C00 has exponent 15, which becomes
// 127, so the result is 1.0.
float half_to_float(uint16_t h) {
  const uint32_t sign = uint32_t{h & 0x8000u} << 16;
  uint32_t exp = (h >> 10) & 0x1F;
  uint32_t mant = h & 0x3FF;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      // Shifts until the leading bit reaches 0x400; e ends one below the number of shifts. For h =
      // 1 that takes ten shifts, e is 9, and the exponent field 112 - 9 = 103 gives 2 to the power
      // -24.
      int e = -1;
      do {
        ++e;
        mant <<= 1;
      } while ((mant & 0x400) == 0);
      mant &= 0x3FF;
      bits = sign | (uint32_t(127 - 15 - e) << 23) | (mant << 13);
    }
  } else if (exp == 31) {
    bits = sign | 0x7F800000u | (mant << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

float* raw_array::floats() {
  if (half) {
    // The widened copy is built on first use and recognised by its length alone, so code that
    // replaces bytes has to clear it, as read_raw_array and set_floats do. An odd trailing byte is
    // ignored: size 5 gives 2 values.
    if (widened.size() != static_cast<size_t>(size / 2)) {
      widened.resize(static_cast<size_t>(size / 2));
      for (size_t i = 0; i < widened.size(); ++i) {
        uint16_t h;
        std::memcpy(&h, bytes.data() + 2 * i, 2);
        widened[i] = half_to_float(h);
      }
    }
    return widened.empty() ? nullptr : widened.data();
  }
  // Here the pointer leads into bytes itself, so it must not be kept once bytes is reassigned;
  // fewer than 4 bytes give null.
  return size >= 4 ? reinterpret_cast<float*>(bytes.data()) : nullptr;
}

// The values must not come from this array's own storage, which is cleared and overwritten here,
// and n * 4 has to fit an int32_t. Views held by a record go stale until refresh_views runs.
void raw_array::set_floats(const float* values, size_t n) {
  half = false;
  widened.clear();
  size = static_cast<int32_t>(n * 4);
  bytes.assign(reinterpret_cast<const unsigned char*>(values), reinterpret_cast<const unsigned char*>(values) + n * 4);
}

bool read_int32(weight_reader& in, int32_t* value) {
  unsigned char b[4];
  if (!in.read(b, 4)) return false;
  *value = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  return true;
}

void write_int32(std::ostream& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
  out.write(b, 4);
}

namespace {

// Reads n bytes, growing the buffer only as the data arrives, so a huge length in a short stream costs nothing.
bool read_bytes(weight_reader& in, size_t n, std::vector<unsigned char>* out) {
  out->clear();
  const int64_t left = in.remaining();
  if (left >= 0 && static_cast<int64_t>(n) > left) return false;
  size_t got = 0;
  while (got < n) {
    // A negative remaining() skips the test above, and then these steps limit the growth. For 2.5
    // MiB they are 1, 1 and 0.5 MiB, so a false length costs at most one step beyond the data
    // present.
    const size_t step = std::min(kChunk, n - got);
    out->resize(got + step);
    if (!in.read(out->data() + got, step)) return false;
    got += step;
  }
  return true;
}

}  // namespace

bool read_string(weight_reader& in, std::string* value) {
  int32_t len = 0;
  if (!read_int32(in, &len) || len < 0) return false;
  std::vector<unsigned char> bytes;
  if (!read_bytes(in, static_cast<size_t>(len), &bytes)) return false;
  value->assign(bytes.begin(), bytes.end());
  return true;
}

void write_string(std::ostream& out, const std::string& value) {
  write_int32(out, static_cast<int32_t>(value.size()));
  out.write(value.data(), static_cast<std::streamsize>(value.size()));
}

bool read_raw_array(weight_reader& in, raw_array* a) {
  int32_t word = 0;
  if (!read_int32(in, &word)) return false;
  a->half = word < 0;
  a->size = static_cast<int32_t>(static_cast<uint32_t>(word) & 0x7FFFFFFFu);
  a->widened.clear();
  return read_bytes(in, static_cast<size_t>(a->size), &a->bytes);
}

int res_header::write(std::ostream& out) const {
  // The top three bits are dropped here and in read, so a word 0x20000002 reads as count 2 and a
  // count is never negative after reading.
  write_int32(out, count & 0x1FFFFFFF);
  return kOk;
}

int res_header::read(weight_reader& in) {
  int32_t word = 0;
  if (!read_int32(in, &word)) return kDamagedWeightStream;
  count = word & 0x1FFFFFFF;
  return kOk;
}

int layer_header::write(std::ostream& out) const {
  write_int32(out, type);
  write_string(out, name);
  return kOk;
}

int layer_header::read(weight_reader& in) {
  if (!read_int32(in, &type) || !read_string(in, &name)) return kDamagedWeightStream;
  return kOk;
}

// --- records ---

void conv_layer_data::refresh_views() {
  // The views point into the raw arrays, so this has to run after each change to them. Sizes are
  // the stored byte counts: 100 half values give weights_size 200 although weights leads to 100
  // floats.
  weights = weights_raw.floats();
  weights_size = weights_raw.size;
  bias = has_bias == 1 ? bias_raw.floats() : nullptr;
  bias_size = has_bias == 1 ? bias_raw.size : 0;
}

int conv_layer_data::read(weight_reader& in) {
  if (!read_string(in, &name) || !read_int32(in, &has_bias) || !read_raw_array(in, &weights_raw))
    return kDamagedWeightStream;
  // The bias array is in the stream only when the flag is exactly 1; reading it otherwise would
  // swallow the start of the next entry.
  if (has_bias == 1 && !read_raw_array(in, &bias_raw)) return kDamagedWeightStream;
  refresh_views();
  return kOk;
}

int conv_layer_data::write(std::ostream& out) const {
  write_string(out, name);
  write_int32(out, has_bias);
  write_array(out, weights_raw);
  if (has_bias == 1) write_array(out, bias_raw);
  return out ? kOk : kWriteFailed;
}

void batchnorm_layer_data::refresh_views() {
  scale = scale_raw.floats();
  scale_size = scale_raw.size;
  shift = shift_raw.size == 0 ? nullptr : shift_raw.floats();
  shift_size = shift_raw.size;
}

int batchnorm_layer_data::read(weight_reader& in) {
  if (!read_raw_array(in, &scale_raw) || !read_raw_array(in, &shift_raw)) return kDamagedWeightStream;
  refresh_views();
  return kOk;
}

int batchnorm_layer_data::write(std::ostream& out) const {
  write_array(out, scale_raw);
  write_array(out, shift_raw);
  return out ? kOk : kWriteFailed;
}

void innerproduct_data::refresh_views() {
  weights = weights_raw.floats();
  weights_size = weights_raw.size;
  bias = bias_raw.floats();
  bias_size = bias_raw.size;
}

int innerproduct_data::read(weight_reader& in) {
  if (!read_string(in, &name) || !read_raw_array(in, &weights_raw) || !read_raw_array(in, &bias_raw))
    return kDamagedWeightStream;
  refresh_views();
  return kOk;
}

int innerproduct_data::write(std::ostream& out) const {
  write_string(out, name);
  write_array(out, weights_raw);
  write_array(out, bias_raw);
  return out ? kOk : kWriteFailed;
}

void batchnormex_layer_data::refresh_views() {
  mean = mean_raw.floats();
  mean_size = mean_raw.size;
  variance = variance_raw.floats();
  variance_size = variance_raw.size;
  factor = has_factor == 1 ? factor_raw.floats() : nullptr;
  factor_size = has_factor == 1 ? factor_raw.size : 0;
}

int batchnormex_layer_data::read(weight_reader& in) {
  if (!read_string(in, &name) || !read_int32(in, &has_factor) || !read_raw_array(in, &mean_raw) ||
      !read_raw_array(in, &variance_raw))
    return kDamagedWeightStream;
  if (has_factor == 1 && !read_raw_array(in, &factor_raw)) return kDamagedWeightStream;
  refresh_views();
  return kOk;
}

int batchnormex_layer_data::write(std::ostream& out) const {
  write_string(out, name);
  write_int32(out, has_factor);
  write_array(out, mean_raw);
  write_array(out, variance_raw);
  if (has_factor == 1) write_array(out, factor_raw);
  return out ? kOk : kWriteFailed;
}

void scale_layer_data::refresh_views() {
  scale = scale_raw.floats();
  scale_size = scale_raw.size;
  bias = has_bias == 1 ? bias_raw.floats() : nullptr;
  bias_size = has_bias == 1 ? bias_raw.size : 0;
}

int scale_layer_data::read(weight_reader& in) {
  if (!read_string(in, &name) || !read_int32(in, &has_bias) || !read_raw_array(in, &scale_raw))
    return kDamagedWeightStream;
  if (has_bias == 1 && !read_raw_array(in, &bias_raw)) return kDamagedWeightStream;
  refresh_views();
  return kOk;
}

int scale_layer_data::write(std::ostream& out) const {
  write_string(out, name);
  write_int32(out, has_bias);
  write_array(out, scale_raw);
  if (has_bias == 1) write_array(out, bias_raw);
  return out ? kOk : kWriteFailed;
}

void prelu_layer_data::refresh_views() {
  slopes = slopes_raw.floats();
  slopes_size = slopes_raw.size;
}

int prelu_layer_data::read(weight_reader& in) {
  if (!read_string(in, &name) || !read_raw_array(in, &slopes_raw)) return kDamagedWeightStream;
  refresh_views();
  return kOk;
}

int prelu_layer_data::write(std::ostream& out) const {
  write_string(out, name);
  write_array(out, slopes_raw);
  return out ? kOk : kWriteFailed;
}

void add_layer_data::refresh_views() {
  values = values_raw.floats();
  values_size = values_raw.size;
}

int add_layer_data::read(weight_reader& in) {
  if (!read_raw_array(in, &values_raw)) return kDamagedWeightStream;
  refresh_views();
  return kOk;
}

int add_layer_data::write(std::ostream& out) const {
  write_array(out, values_raw);
  return out ? kOk : kWriteFailed;
}

void mul_layer_data::refresh_views() {
  // Runs first because it sets values, which the next line reads. factor is a copy and becomes 0
  // for an empty array.
  add_layer_data::refresh_views();
  factor = values_raw.float_count() > 0 ? values[0] : 0.0f;
}

// --- store ---

void model_res::clear() {
  header = res_header();
  // The map holds bare pointers to the records, so it is emptied first. Pointers handed out by
  // find_layer_data are dead after this.
  by_name.clear();
  records.clear();
}

std::unique_ptr<layer_res> make_layer_data(int32_t type) {
  switch (type) {
    case 1:
    case 22:
      return std::make_unique<conv_layer_data>();
    case 2:
      return std::make_unique<batchnorm_layer_data>();
    case 16:
      return std::make_unique<scale_layer_data>();
    case 18:
      return std::make_unique<batchnormex_layer_data>();
    case 19:
      return std::make_unique<innerproduct_data>();
    case 35:
      return std::make_unique<prelu_layer_data>();
    case 38:
      return std::make_unique<add_layer_data>();
    case 42:
      return std::make_unique<mul_layer_data>();
    case 43:
      return std::make_unique<instbn_layer_data>();
    default:
      return nullptr;
  }
}

namespace {

// Appends to what res already holds, and on failure leaves the entries read so far in place, so a
// caller wanting a fresh store clears it itself.
int32_t read_entries(model_res* res, weight_reader& in) {
  for (int32_t i = 0; i < res->header.count; ++i) {
    layer_header h;
    if (h.read(in) != kOk) return kDamagedWeightStream;
    std::unique_ptr<layer_res> rec = make_layer_data(h.type);
    // Entries carry no payload length, so an unknown type cannot be skipped and ends the read.
    if (!rec) return kFail;
    if (rec->read(in) != kOk) return kDamagedWeightStream;
    rec->entry_name = h.name;
    layer_res* raw = rec.get();
    res->records.push_back(std::move(rec));
    // With a repeated name the lookup finds the later record, while both stay in records and are
    // written back.
    res->by_name[h.name] = raw;
  }
  return kOk;
}

}  // namespace

// Of 20 bytes, 4 hold the count and 16 remain, so a count above 2 is refused. A count of 0
// succeeds with no records, and bytes after the last entry are ignored.
int32_t read_model_stream(model_res* res, const void* data, size_t size) {
  if (!res || (!data && size)) return kNullArgument;
  memory_weight_reader in(data, size);
  if (size == 0) return kDamagedWeightStream;
  if (res->header.read(in) != kOk) return kDamagedWeightStream;
  // Bounded by the bytes left: a count that cannot fit fails before any work.
  if (res->header.count > in.remaining() / kMinEntryBytes) return kDamagedWeightStream;
  return read_entries(res, in);
}

int32_t read_model_stream_from(model_res* res, std::istream& in) {
  if (!res) return kNullArgument;
  istream_weight_reader r(in);
  if (res->header.read(r) != kOk) return kDamagedWeightStream;
  // The bytes left are not consulted on this path, so a fixed range bounds the count; unlike the
  // memory path, 0 is refused.
  if (res->header.count < 1 || res->header.count > 3000) return kBadWeightCount;
  return read_entries(res, r);
}

int32_t read_model_file(model_res* res, const char* path) {
  if (!res || !path) return kNullArgument;
  std::ifstream in(path, std::ios::binary);
  if (!in) return kCannotOpenWeights;
  return read_model_stream_from(res, in);
}

int32_t write_model_stream_to(model_res* res, std::ostream& out) {
  // Taken from records, so entries added or removed since reading are counted. res must not be
  // null here; write_model_stream tests that.
  res->header.count = static_cast<int32_t>(res->records.size());
  res->header.write(out);
  for (const auto& rec : res->records) {
    write_int32(out, rec->type);
    // Records without a payload name keep their layer name only in the entry header; write that back.
    write_string(out, rec->entry_name.empty() ? rec->name : rec->entry_name);
    if (rec->write(out) != kOk) return kWriteFailed;
  }
  out.flush();
  return out ? kOk : kWriteFailed;
}

int32_t write_model_stream(model_res* res, const std::string& path) {
  if (!res) return kNullArgument;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return kWriteFailed;
  if (write_model_stream_to(res, out) != kOk) return kWriteFailed;
  // Closed explicitly because closing writes the last buffered bytes; left to the destructor, a
  // failure would go unreported.
  out.close();
  return out ? kOk : kWriteFailed;
}

// The record stays owned by res. layer_base::find_data casts the result, so a record of another
// type also ends as null there.
layer_res* find_layer_data(const model_res* res, const std::string& name) {
  if (!res || name.empty()) return nullptr;
  auto it = res->by_name.find(name);
  return it == res->by_name.end() ? nullptr : it->second;
}

int32_t layer_name_of(const net_description* desc, int32_t index, std::string* name) {
  if (!desc) return kFail;
  auto it = desc->layer_names.find(index);
  if (it == desc->layer_names.end()) return kFail;
  *name = it->second;
  return kOk;
}

layer_res* find_layer_data_by_index(const model_res* res, int32_t index, const net_description* desc) {
  std::string name;
  // An index missing from the description and a layer without weights both end as null, so the
  // caller cannot tell them apart.
  if (layer_name_of(desc, index, &name) != kOk) return nullptr;
  return find_layer_data(res, name);
}

}  // namespace kelvo
