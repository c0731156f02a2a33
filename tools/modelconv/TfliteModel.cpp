/*
 * Turns the bytes of a TFLite file into a TfModel and hands out its float constants. readTflite
 * walks the file from the root table through Flat, whose bounds checks record the first failure
 * instead of throwing. Its order matters: operator codes and buffers are collected before the
 * tensors and operators that index them, and tensors before the index lists checked against their
 * count. A refusal empties the model again, so a caller gets a whole model or none.
 * TfModel::constant then works on the copied buffers and no longer needs the input bytes.
 */
#include "tools/modelconv/TfliteModel.h"

#include "tools/modelconv/Float16.h"

#include <cstring>
#include <limits>

namespace modelconv {

namespace {

// Bounded FlatBuffers access over one byte string; the first failure is kept in `error` and every later read
// answers a neutral value, so callers check `ok()` once per record.
class Flat {
 public:
  // Keeps a pointer into `b` without copying, so the string must outlive this object and stay
  // unchanged.
  explicit Flat(const std::string& b) : data_(reinterpret_cast<const uint8_t*>(b.data())), size_(b.size()) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(const std::string& why) {
    // Later failures are often consequences of the first one, so the first reason is the one
    // reported.
    if (error_.empty()) error_ = why;
  }

  // Written as a subtraction because pos + n could wrap: with size_ 12 and pos 10, a huge n is
  // compared with 2 instead of overflowing to a small sum.
  bool has(size_t pos, size_t n) const { return pos <= size_ && n <= size_ - pos; }
  template <typename T>
  T at(size_t pos) {
    T v{};
    if (!has(pos, sizeof(T))) {
      fail("read past the end of the file");
      return v;
    }
    // Values may lie at unaligned positions, so they are copied out rather than read through a
    // cast pointer.
    std::memcpy(&v, data_ + pos, sizeof(T));
    return v;
  }

  // Position of a table's field `id`, or 0 when absent (or on failure).
  size_t field(size_t table, int id) {
    const int32_t soff = at<int32_t>(table);
    // The offset is signed and the vtable may lie on either side of the table: a table at 8
    // storing -8 has its vtable at 16. The 64-bit result lets a position before the file show up
    // as negative.
    const int64_t vt = static_cast<int64_t>(table) - soff;
    if (!ok() || vt < 0 || !has(static_cast<size_t>(vt), 4)) {
      fail("bad table");
      return 0;
    }
    const uint16_t vsize = at<uint16_t>(static_cast<size_t>(vt));
    const uint16_t tsize = at<uint16_t>(static_cast<size_t>(vt) + 2);
    if (vsize < 4 || (vsize & 1) || !has(static_cast<size_t>(vt), vsize) || !has(table, tsize)) {
      fail("bad vtable");
      return 0;
    }
    // Two u16 sizes come before the field entries, so field 3 has its entry at byte 10 and needs a
    // vtable of at least 12 bytes. A shorter vtable is no error: the field is simply absent.
    const size_t slot = 4 + 2 * static_cast<size_t>(id);
    if (slot + 2 > vsize) return 0;
    const uint16_t off = at<uint16_t>(static_cast<size_t>(vt) + slot);
    if (off == 0) return 0;
    // Checks only where the field starts; its width is checked when at() reads it. As `off` is at
    // least 1 here, a returned position is never 0 and cannot be confused with "absent".
    if (off >= tsize) {
      fail("field outside its table");
      return 0;
    }
    return table + off;
  }
  template <typename T>
  T scalar(size_t table, int id, T def) {
    const size_t p = field(table, id);
    // FlatBuffers writers leave out fields that equal their default, so `def` has to match the
    // default of the schema.
    return p ? at<T>(p) : def;
  }
  // Follows the u32 offset stored at `pos`.
  size_t follow(size_t pos) {
    const uint32_t off = at<uint32_t>(pos);
    // Added in 64 bits so that a large offset cannot wrap back into the file.
    const uint64_t target = static_cast<uint64_t>(pos) + off;
    if (!ok() || target >= size_) {
      fail("offset outside the file");
      return 0;
    }
    return static_cast<size_t>(target);
  }
  size_t table(size_t parent, int id) {
    const size_t p = field(parent, id);
    return p ? follow(p) : 0;
  }
  // A vector field: position of its first element and its count (elements of `elem` bytes checked to fit).
  bool vec(size_t parent, int id, size_t elem, size_t* first, uint32_t* count) {
    *first = 0;
    *count = 0;
    const size_t p = field(parent, id);
    if (!p) return false;
    const size_t v = follow(p);
    const uint32_t n = at<uint32_t>(v);
    // The count is widened before multiplying: 0xFFFFFFF0 elements of 4 bytes would wrap in 32
    // bits and seem to fit.
    if (!ok() || !has(v + 4, static_cast<uint64_t>(n) * elem)) {
      fail("vector longer than the file");
      return false;
    }
    *first = v + 4;
    *count = n;
    // An empty vector that is present also returns true, with a count of 0; callers that need an
    // element test the count themselves.
    return true;
  }
  template <typename T>
  std::vector<T> scalars(size_t parent, int id) {
    size_t first;
    uint32_t n;
    std::vector<T> out;
    if (!vec(parent, id, sizeof(T), &first, &n)) return out;
    out.resize(n);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (n) std::memcpy(out.data(), data_ + first, n * sizeof(T));
    return out;
  }
  std::string str(size_t parent, int id) {
    size_t first;
    uint32_t n;
    if (!vec(parent, id, 1, &first, &n)) return {};
    // The length comes from the stored count, so a name may contain zero bytes and needs no
    // terminator.
    return std::string(reinterpret_cast<const char*>(data_ + first), n);
  }
  // Unchecked: `pos` has to come from a vec() call that succeeded, and the pointer lives as long
  // as the input string.
  const uint8_t* bytes(size_t pos) const { return data_ + pos; }

 private:
  const uint8_t* data_;
  size_t size_;
  std::string error_;
};

constexpr uint32_t kMaxItems = 100000;  // tensors, operators, buffers: far above any real model
constexpr size_t kMaxDims = 8;

// The operator number selects the field layout, so o.builtin must be set before the call. Without
// an options table, `o` keeps its initial values.
void readOptions(Flat& f, size_t op, TfOperator& o) {
  const size_t t = f.table(op, 4);  // builtin_options
  if (!t) return;
  switch (o.builtin) {
    case tfop::kConv2D:
      o.padding = f.scalar<int8_t>(t, 0, 0);
      o.strideW = f.scalar<int32_t>(t, 1, 1);
      o.strideH = f.scalar<int32_t>(t, 2, 1);
      o.activation = f.scalar<int8_t>(t, 3, 0);
      o.dilationW = f.scalar<int32_t>(t, 4, 1);
      o.dilationH = f.scalar<int32_t>(t, 5, 1);
      break;
    case tfop::kDepthwiseConv2D:
      o.padding = f.scalar<int8_t>(t, 0, 0);
      o.strideW = f.scalar<int32_t>(t, 1, 1);
      o.strideH = f.scalar<int32_t>(t, 2, 1);
      // The multiplier takes field 3 here, which moves activation and dilation one field further
      // than in kConv2D.
      o.depthMultiplier = f.scalar<int32_t>(t, 3, 1);
      o.activation = f.scalar<int8_t>(t, 4, 0);
      o.dilationW = f.scalar<int32_t>(t, 5, 1);
      o.dilationH = f.scalar<int32_t>(t, 6, 1);
      break;
    case tfop::kMaxPool2D:
    case tfop::kAveragePool2D:
      o.padding = f.scalar<int8_t>(t, 0, 0);
      o.strideW = f.scalar<int32_t>(t, 1, 1);
      o.strideH = f.scalar<int32_t>(t, 2, 1);
      o.filterW = f.scalar<int32_t>(t, 3, 0);
      o.filterH = f.scalar<int32_t>(t, 4, 0);
      o.activation = f.scalar<int8_t>(t, 5, 0);
      break;
    case tfop::kFullyConnected:
    case tfop::kAdd:
    case tfop::kMul:
      o.activation = f.scalar<int8_t>(t, 0, 0);
      break;
    case tfop::kSoftmax:
      o.beta = f.scalar<float>(t, 0, 1.0f);
      break;
    case tfop::kReshape:
      o.newShape = f.scalars<int32_t>(t, 0);
      break;
    default:
      break;
  }
}

}  // namespace

bool readTflite(const std::string& bytes, TfModel* model, std::string* error) {
  *model = TfModel();
  // Clears what was read so far, so that no half-filled model remains after any refusal.
  auto refuse = [&](const std::string& why) {
    *error = "not a usable TFLite model: " + why;
    *model = TfModel();
    return false;
  };
  // The size test comes first because compare() throws when its start position lies beyond the end
  // of the string.
  if (bytes.size() < 8 || bytes.compare(4, 4, "TFL3") != 0) return refuse("missing the \"TFL3\" identifier");
  if (bytes.size() > kMaxTfliteBytes) return refuse("file too large");
  Flat f(bytes);
  const size_t root = f.follow(0);
  // Operator codes: builtin_code (field 3, int32) or the older deprecated byte (field 0), whichever is larger.
  std::vector<int32_t> codes;
  size_t first;
  uint32_t n;
  if (f.vec(root, 1, 4, &first, &n)) {
    if (n > kMaxItems) return refuse("too many operator codes");
    // A failed read ends the loop without refusing at once; its reason is picked up by a later
    // ok() check.
    for (uint32_t i = 0; i < n && f.ok(); ++i) {
      const size_t t = f.follow(first + 4 * size_t{i});
      const int32_t deprecated = f.scalar<int8_t>(t, 0, 0);
      const int32_t builtin = f.scalar<int32_t>(t, 3, 0);
      codes.push_back(std::max(deprecated, builtin));
    }
  }
  // Buffers.
  if (f.vec(root, 4, 4, &first, &n)) {
    if (n > kMaxItems) return refuse("too many buffers");
    for (uint32_t i = 0; i < n && f.ok(); ++i) {
      const size_t t = f.follow(first + 4 * size_t{i});
      size_t df;
      uint32_t dn;
      std::vector<uint8_t> data;
      if (f.vec(t, 0, 1, &df, &dn)) data.assign(f.bytes(df), f.bytes(df) + dn);
      model->buffers.push_back(std::move(data));
    }
  }
  // The first subgraph.
  if (!f.vec(root, 2, 4, &first, &n) || n == 0) return refuse(f.ok() ? "no subgraph" : f.error());
  const size_t sg = f.follow(first);
  if (f.vec(sg, 0, 4, &first, &n)) {
    if (n > kMaxItems) return refuse("too many tensors");
    for (uint32_t i = 0; i < n && f.ok(); ++i) {
      const size_t t = f.follow(first + 4 * size_t{i});
      TfTensor tensor;
      tensor.shape = f.scalars<int32_t>(t, 0);
      tensor.type = f.scalar<int8_t>(t, 1, 0);
      tensor.buffer = f.scalar<uint32_t>(t, 2, 0);
      tensor.name = f.str(t, 3);
      if (tensor.shape.size() > kMaxDims) return refuse("tensor of more than 8 dimensions");
      for (int32_t d : tensor.shape)
        if (d < 0) return refuse("negative tensor dimension");
      // With no buffers at all, index 0 is still accepted, as it is the default of a tensor that
      // names none.
      if (tensor.buffer >= std::max<size_t>(model->buffers.size(), 1)) return refuse("tensor buffer out of range");
      model->tensors.push_back(std::move(tensor));
    }
  }
  const int64_t tensorCount = static_cast<int64_t>(model->tensors.size());
  auto checkIndices = [&](const std::vector<int32_t>& v) {
    // -1 is allowed because TFLite uses it for an optional input that was left out.
    for (int32_t k : v)
      if (k < -1 || k >= tensorCount) return false;
    return true;
  };
  model->inputs = f.scalars<int32_t>(sg, 1);
  model->outputs = f.scalars<int32_t>(sg, 2);
  if (!checkIndices(model->inputs) || !checkIndices(model->outputs)) return refuse("graph tensor index out of range");
  if (f.vec(sg, 3, 4, &first, &n)) {
    if (n > kMaxItems) return refuse("too many operators");
    for (uint32_t i = 0; i < n && f.ok(); ++i) {
      const size_t t = f.follow(first + 4 * size_t{i});
      TfOperator op;
      const uint32_t code = f.scalar<uint32_t>(t, 0, 0);
      if (code >= codes.size()) return refuse("operator code out of range");
      op.builtin = codes[code];
      op.inputs = f.scalars<int32_t>(t, 1);
      op.outputs = f.scalars<int32_t>(t, 2);
      if (!checkIndices(op.inputs) || !checkIndices(op.outputs)) return refuse("operator tensor index out of range");
      readOptions(f, t, op);
      model->operators.push_back(std::move(op));
    }
  }
  // Catches failures recorded inside the loops above, which otherwise just end early.
  if (!f.ok()) return refuse(f.error());
  return true;
}

std::vector<float> TfModel::constant(int32_t index, std::string* error) const {
  std::vector<float> out;
  if (index < 0 || static_cast<size_t>(index) >= tensors.size()) {
    *error = "no such tensor";
    return out;
  }
  const TfTensor& t = tensors[static_cast<size_t>(index)];
  // Needed even after a successful read: a model without buffers can hold tensors with buffer
  // index 0.
  if (t.buffer >= buffers.size()) {
    *error = "tensor \"" + t.name + "\" has no buffer";
    return out;
  }
  const std::vector<uint8_t>& b = buffers[t.buffer];
  // Starting from 1 makes a tensor without dimensions hold one value. Shape [2, 3] gives 6, thus
  // 24 bytes as float32 or 12 as float16.
  uint64_t count = 1;
  for (int32_t d : t.shape) count *= static_cast<uint64_t>(d);
  if (t.type == static_cast<int32_t>(TfType::Float32) && b.size() == count * 4) {
    out.resize(count);
    std::memcpy(out.data(), b.data(), b.size());
  } else if (t.type == static_cast<int32_t>(TfType::Float16) && b.size() == count * 2) {
    out.resize(count);
    // The low byte comes first: bytes 00 3C form 0x3C00, which widens to 1.0.
    for (size_t i = 0; i < count; ++i) out[i] = halfToFloat(static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
  } else {
    *error = "tensor \"" + t.name + "\" holds no float data of its shape";
  }
  return out;
}

int32_t TfModel::findTensor(const std::string& name) const {
  // With duplicate names the lowest index wins.
  for (size_t i = 0; i < tensors.size(); ++i)
    if (tensors[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace modelconv
