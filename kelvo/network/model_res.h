#pragma once
// The binary weight stream of a kelvo network and the records it is read into.
//
// Stream (all integers int32 little-endian):
//   count word (low 29 bits: N entries; top 3 bits ignored on reading, written as 0)
//   N x { record type; layer name (int32 length + bytes); payload by type }
// An array is an int32 word W then the bytes: W >= 0 holds W bytes of binary32 values; W < 0 holds (W & 0x7fffffff)
// bytes of binary16 values, widened exactly to binary32 on reading. Payloads:
//   1, 22 conv_layer_data       name, has_bias, weights, [bias when has_bias == 1]
//   2     batchnorm_layer_data  scale, shift (may be empty)
//   16    scale_layer_data      name, has_bias, scale, [bias when has_bias == 1]
//   18    batchnormex_layer_data name, has_factor, mean, variance, [factor when has_factor == 1]
//   19    innerproduct_data     name, weights, bias
//   35    prelu_layer_data      name, slopes
//   38    add_layer_data        values
//   42    mul_layer_data        values (the first value is the multiplier)
//   43    instbn_layer_data     scale, shift (may be empty)
// Any other type ends the reading with -1. Every length is checked against the bytes left: a stream that ends early
// or holds an impossible length fails with kDamagedWeightStream and no record promises data it does not have.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {

class net_description;

// Source of stream bytes: memory or an istream. Reads never go past the end; a short read fails.
// Used by one thread at a time; a reader does not own its source.
class weight_reader {
 public:
  virtual ~weight_reader() = default;
  // Reads exactly n bytes into dst; false (and nothing promised about dst) when fewer are left.
  virtual bool read(void* dst, size_t n) = 0;
  virtual bool at_end() = 0;
  // Bytes left when known (memory), else -1.
  virtual int64_t remaining() const { return -1; }
};

// Reads from `size` bytes at `data`, which must outlive the reader.
class memory_weight_reader : public weight_reader {
 public:
  memory_weight_reader(const void* data, size_t size) : p_(static_cast<const unsigned char*>(data)), left_(size) {}
  bool read(void* dst, size_t n) override;
  bool at_end() override { return left_ == 0; }
  int64_t remaining() const override { return static_cast<int64_t>(left_); }

 private:
  const unsigned char* p_;
  size_t left_;
};

// Reads from a stream that must outlive the reader; the length is not known ahead, so long arrays are read in
// chunks and a stream that ends early fails without allocating the claimed length first.
class istream_weight_reader : public weight_reader {
 public:
  explicit istream_weight_reader(std::istream& in) : in_(in) {}
  bool read(void* dst, size_t n) override;
  bool at_end() override;

 private:
  std::istream& in_;
};

// write returns 0 or kWriteFailed; read returns 0 or kDamagedWeightStream.
class serializable {
 public:
  virtual ~serializable() = default;
  virtual int write(std::ostream& out) const = 0;
  virtual int read(weight_reader& in) = 0;
};

// One array as stored, with its float view; the bytes are kept so that writing gives back the same stream.
struct raw_array {
  std::vector<unsigned char> bytes;
  int32_t size = 0;  // byte length, top bit cleared
  bool half = false;
  std::vector<float> widened;  // the float values of a half array

  // Float view: into `bytes` for a float array, `widened` for a half one; null when empty.
  float* floats();
  // Values in the array (bytes over the element width).
  int64_t float_count() const { return half ? size / 2 : size / 4; }
  // Replaces the contents with n binary32 values.
  void set_floats(const float* values, size_t n);
};

// The count word; top bits cleared on reading.
class res_header : public serializable {
 public:
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  int32_t count = 0;
};

// The record type and the layer name that start each entry.
class layer_header : public serializable {
 public:
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  int32_t type = 0;
  std::string name;
};

// One weight record. Its float views point into its own raw arrays: after changing an array, call
// refresh_views() before a layer uses the record.
class layer_res : public serializable {
 public:
  explicit layer_res(int32_t t) : type(t) {}
  // Points the float views and sizes at the raw arrays again (after read, or after a test filled them).
  virtual void refresh_views() = 0;
  std::string name;        // the name inside the payload (empty for the four record types without one)
  int32_t type;
  std::string entry_name;  // the layer name of the entry header, which the store is keyed by
};

// The *_size fields below count bytes, as stored; the *_count() methods count values.
class conv_layer_data : public layer_res {
 public:
  conv_layer_data() : layer_res(1) {}
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  void refresh_views() override;
  int64_t weights_count() const { return weights_raw.float_count(); }
  int64_t bias_count() const { return bias ? bias_raw.float_count() : 0; }
  int32_t has_bias = 0;
  raw_array weights_raw, bias_raw;
  int32_t weights_size = 0;
  // Views into the raw arrays, valid until the arrays change or the record goes; bias is null without a bias.
  float* weights = nullptr;
  int32_t bias_size = 0;
  float* bias = nullptr;
};

// Types 2 and 43: per-channel scale and optional shift (shift null when its array is empty).
class batchnorm_layer_data : public layer_res {
 public:
  batchnorm_layer_data() : layer_res(2) {}
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  void refresh_views() override;
  int64_t scale_count() const { return scale_raw.float_count(); }
  int64_t shift_count() const { return shift ? shift_raw.float_count() : 0; }
  int64_t scale_size = 0;
  float* scale = nullptr;
  int64_t shift_size = 0;
  float* shift = nullptr;
  raw_array scale_raw, shift_raw;

 protected:
  explicit batchnorm_layer_data(int32_t t) : layer_res(t) {}
};

class instbn_layer_data : public batchnorm_layer_data {
 public:
  instbn_layer_data() : batchnorm_layer_data(43) {}
};

// Weights, then the bias; both arrays are always present in the stream (either may be empty).
class innerproduct_data : public layer_res {
 public:
  innerproduct_data() : layer_res(19) {}
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  void refresh_views() override;
  int32_t weights_size = 0;
  float* weights = nullptr;
  int32_t bias_size = 0;
  float* bias = nullptr;
  raw_array weights_raw, bias_raw;
};

// Type 18: running mean and variance and the optional factor that scales them. The batch-statistics mode updates
// all three at forward, which is why such a network runs one instance at a time.
class batchnormex_layer_data : public layer_res {
 public:
  batchnormex_layer_data() : layer_res(18) {}
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  void refresh_views() override;
  int32_t mean_size = 0;
  float* mean = nullptr;
  int32_t variance_size = 0;
  float* variance = nullptr;
  int32_t factor_size = 0;
  float* factor = nullptr;
  int32_t has_factor = 0;
  raw_array mean_raw, variance_raw, factor_raw;
};

// Per-channel multipliers and an optional bias (null without one).
class scale_layer_data : public layer_res {
 public:
  scale_layer_data() : layer_res(16) {}
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  void refresh_views() override;
  int32_t scale_size = 0;
  float* scale = nullptr;
  int32_t bias_size = 0;
  float* bias = nullptr;
  int32_t has_bias = 0;
  raw_array scale_raw, bias_raw;
};

// Negative slopes: one per channel, or one shared.
class prelu_layer_data : public layer_res {
 public:
  prelu_layer_data() : layer_res(35) {}
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  void refresh_views() override;
  int32_t slopes_size = 0;
  float* slopes = nullptr;
  raw_array slopes_raw;
};

// The constant tensor an Add layer adds (type 38), or the values of a Mul (type 42).
class add_layer_data : public layer_res {
 public:
  add_layer_data() : layer_res(38) {}
  int write(std::ostream& out) const override;
  int read(weight_reader& in) override;
  void refresh_views() override;
  float* values = nullptr;
  int32_t values_size = 0;
  raw_array values_raw;

 protected:
  explicit add_layer_data(int32_t t) : layer_res(t) {}
};

class mul_layer_data : public add_layer_data {
 public:
  mul_layer_data() : add_layer_data(42) {}
  void refresh_views() override;
  float factor = 0.0f;  // the first value; 0 when there is none
};

// Owns every record; layers keep pointers to the records and their float views, so the store is not cleared or
// read into again while an instance of its controller exists. A failed read leaves the records read so far:
// clear() before reading again.
// The weight store of one controller.
class model_res {
 public:
  // Drops every record; every view a layer held becomes dangling.
  void clear();
  res_header header;
  std::vector<std::unique_ptr<layer_res>> records;  // stream order
  std::map<std::string, layer_res*> by_name;        // a later entry replaces an earlier one of the same name
};

// A new empty record for a stream record type, or null for an unknown type.
std::unique_ptr<layer_res> make_layer_data(int32_t type);

// Reads a whole stream held in memory: 0, -1 (unknown record type), kDamagedWeightStream. Accepts 0 entries.
int32_t read_model_stream(model_res* res, const void* data, size_t size);
// Reads from an open binary stream: as above, and kBadWeightCount (16385) for a count outside 1..3000.
int32_t read_model_stream_from(model_res* res, std::istream& in);
// Opens and reads a file: as above, and kCannotOpenWeights (24581).
int32_t read_model_file(model_res* res, const char* path);

// Writes the store: 0, or kWriteFailed when the file cannot be written completely.
int32_t write_model_stream(model_res* res, const std::string& path);
// Writes the records in stream order with a count word of records.size().
int32_t write_model_stream_to(model_res* res, std::ostream& out);

// The record stored under `name`, or null for an empty or unknown name.
layer_res* find_layer_data(const model_res* res, const std::string& name);
// 0 with the name of layer `index` from the description, or -1.
int32_t layer_name_of(const net_description* desc, int32_t index, std::string* name);
// The record of the layer at `index` in the description, or null.
layer_res* find_layer_data_by_index(const model_res* res, int32_t index, const net_description* desc);

// Stream primitives. Each returns false on a short read or an impossible length.
bool read_int32(weight_reader& in, int32_t* value);
bool read_string(weight_reader& in, std::string* value);
bool read_raw_array(weight_reader& in, raw_array* array);
void write_int32(std::ostream& out, int32_t value);
void write_string(std::ostream& out, const std::string& value);

// binary16 -> binary32, exact for every value (subnormals, infinities and NaN payloads included).
float half_to_float(uint16_t h);

}  // namespace kelvo
