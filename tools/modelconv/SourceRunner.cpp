/*
 * Executes a graph's operators one by one in the order the model lists them, keeping every result
 * in a map from tensor index to value. A run binds the input, then for each operator gathers its
 * operands through value(), computes the output shape from the operand shapes, fills the data and
 * stores it for later operators. The helpers above the class settle window sizes, broadcasting and
 * activations for the operator cases. The first failure ends the run with a message in the error
 * string.
 */
#include "tools/modelconv/SourceRunner.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>

namespace modelconv {

namespace {

// Number of elements of a shape: an empty shape counts as 1, a scalar, and a zero dimension gives
// 0. The product is taken in 64 bits, so large 32-bit dimensions do not overflow it early.
int64_t countOf(const std::vector<int32_t>& s) {
  int64_t n = 1;
  for (int32_t d : s) n *= d;
  return n;
}

// Applies the activation fused into an operator: code 1 cuts negatives to 0, code 3 also caps at
// 6, so 7.5 becomes 6.
float activate(float v, int32_t act) {
  if (act == 1) return std::max(v, 0.0f);
  if (act == 3) return std::min(std::max(v, 0.0f), 6.0f);
  return v;
}

// TFLite's output size and leading padding for SAME (0) and VALID (1).
void window(int32_t in, int32_t k, int32_t stride, int32_t dilation, int32_t padding, int32_t* out, int32_t* pad) {
  // Extent of the kernel once dilated: 3 taps at dilation 2 span 5 cells. Worked sizes for input
  // 224, kernel 3, stride 2: SAME gives 112 outputs with total padding 111 * 2 + 3 - 224 = 1,
  // whose leading half rounds down to 0, so the odd cell falls at the end; VALID gives (224 - 3 +
  // 2) / 2 = 111.
  const int32_t ek = (k - 1) * dilation + 1;
  if (padding == 0) {
    *out = (in + stride - 1) / stride;
    *pad = std::max((*out - 1) * stride + ek - in, 0) / 2;
  } else {
    *out = (in - ek + stride) / stride;
    *pad = 0;
  }
}

// Numpy-style broadcasting of two shapes aligned at their last axes.
bool broadcastShape(const std::vector<int32_t>& a, const std::vector<int32_t>& b, std::vector<int32_t>* out) {
  const size_t n = std::max(a.size(), b.size());
  out->assign(n, 1);
  for (size_t i = 0; i < n; ++i) {
    // Axes the shorter shape lacks in front count as 1, so {2, 3, 4} with {4} gives {2, 3, 4}.
    const int32_t da = i < n - a.size() ? 1 : a[i - (n - a.size())];
    const int32_t db = i < n - b.size() ? 1 : b[i - (n - b.size())];
    if (da != db && da != 1 && db != 1) return false;
    (*out)[i] = std::max(da, db);
  }
  return true;
}

// Maps a flat position in the broadcast output to the flat position in one operand. With shape {3,
// 1}, output {3, 4} and flat 6, the last axis has coordinate 2 but size 1 and adds 0, the first
// has coordinate 1, and the result is 1.
int64_t broadcastIndex(const std::vector<int32_t>& shape, const std::vector<int32_t>& out, int64_t flat) {
  // Walks the output index from the last axis, folding axes the operand broadcasts.
  int64_t idx = 0, stride = 1;
  // Not negative as long as `out` comes from broadcastShape, which makes it as long as the longer
  // operand.
  const size_t off = out.size() - shape.size();
  for (size_t i = out.size(); i-- > 0;) {
    const int64_t coord = flat % out[i];
    flat /= out[i];
    // The operand has no such axis; flat was already divided above, so the remaining coordinates
    // stay right.
    if (i < off) continue;
    const int32_t d = shape[i - off];
    idx += (d == 1 ? 0 : coord) * stride;
    stride *= d;
  }
  return idx;
}

}  // namespace

// Finds only the bound input and computed results, null for anything else, constants included. The
// pointer refers into the map and is valid until the next run clears it.
const Tensor* SourceRunner::tensor(int32_t index) const {
  auto it = values_.find(index);
  return it == values_.end() ? nullptr : &it->second;
}

// Copies an operand out, looking first among this run's values and then among the model's
// constants.
bool SourceRunner::value(int32_t index, Tensor* out, std::string* error) const {
  if (const Tensor* t = tensor(index)) {
    *out = *t;
    return true;
  }
  if (index < 0 || static_cast<size_t>(index) >= model_.tensors.size()) {
    *error = "tensor index out of range";
    return false;
  }
  const TfTensor& t = model_.tensors[static_cast<size_t>(index)];
  // Int32 constants, such as the axis of a reduction, are converted to float so that every operand
  // has one type; integers up to 2^24 in magnitude survive this exactly.
  if (t.type == static_cast<int32_t>(TfType::Int32) && t.buffer < model_.buffers.size()) {
    const std::vector<uint8_t>& b = model_.buffers[t.buffer];
    out->shape = t.shape;
    out->data.clear();
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
      int32_t v;
      // Copied bytewise because the buffer has no alignment guarantee for int32_t.
      std::memcpy(&v, b.data() + i, 4);
      out->data.push_back(static_cast<float>(v));
    }
    return !out->data.empty() || (*error = "tensor \"" + t.name + "\" has no value", false);
  }
  out->shape = t.shape;
  out->data = model_.constant(index, error);
  return !out->data.empty();
}

bool SourceRunner::run(const Tensor& input, std::string* error) {
  // Results of an earlier run must go, or value() would find them before this run has computed its
  // own.
  values_.clear();
  if (model_.inputs.empty()) {
    *error = "graph without input";
    return false;
  }
  // The loops below index data by shape alone, so the two have to agree before anything is read.
  if (countOf(input.shape) != static_cast<int64_t>(input.data.size())) {
    *error = "input data does not match its shape";
    return false;
  }
  values_[model_.inputs[0]] = input;
  for (const TfOperator& op : model_.operators) {
    std::vector<Tensor> in(op.inputs.size());
    // A negative index marks an omitted optional input. Its Tensor stays empty, which for a bias
    // fails the length test below and means no bias.
    for (size_t i = 0; i < op.inputs.size(); ++i)
      if (op.inputs[i] >= 0 && !value(op.inputs[i], &in[i], error)) return false;
    if (op.outputs.size() != 1) {
      *error = "operator with other than one output";
      return false;
    }
    Tensor out;
    const auto fail = [&](const char* why) {
      *error = std::string(why) + " (operator " + std::to_string(op.builtin) + ")";
      return false;
    };
    switch (op.builtin) {
      case tfop::kConv2D: {
        if (in.size() < 2 || in[0].shape.size() != 4 || in[1].shape.size() != 4) return fail("bad convolution");
        const Tensor& x = in[0];
        const Tensor& w = in[1];
        const int32_t H = x.shape[1], W = x.shape[2], C = x.shape[3];
        const int32_t O = w.shape[0], KH = w.shape[1], KW = w.shape[2];
        if (w.shape[3] != C) return fail("convolution channel mismatch");
        int32_t oh, ow, ph, pw;
        window(H, KH, op.strideH, op.dilationH, op.padding, &oh, &ph);
        window(W, KW, op.strideW, op.dilationW, op.padding, &ow, &pw);
        // Under VALID a kernel larger than the input ends here: input 2, kernel 3, stride 1 gives
        // 0 outputs.
        if (oh <= 0 || ow <= 0) return fail("convolution input too small");
        const bool bias = in.size() > 2 && static_cast<int32_t>(in[2].data.size()) == O;
        out.shape = {1, oh, ow, O};
        out.data.assign(static_cast<size_t>(countOf(out.shape)), 0.0f);
        for (int32_t y = 0; y < oh; ++y)
          for (int32_t xo = 0; xo < ow; ++xo)
            for (int32_t o = 0; o < O; ++o) {
              // Summed in double and rounded to float once at the end, which keeps rounding error
              // of long sums out of the reference values.
              double acc = bias ? in[2].data[o] : 0.0;
              for (int32_t ky = 0; ky < KH; ++ky) {
                const int32_t iy = y * op.strideH - ph + ky * op.dilationH;
                // Cells in the padding are skipped, which equals padding with zeros.
                if (iy < 0 || iy >= H) continue;
                for (int32_t kx = 0; kx < KW; ++kx) {
                  const int32_t ix = xo * op.strideW - pw + kx * op.dilationW;
                  if (ix < 0 || ix >= W) continue;
                  const float* xp = &x.data[(static_cast<size_t>(iy) * W + ix) * C];
                  // Weights lie as output, row, column, input channel, so both pointers run over C
                  // consecutive values.
                  const float* wp = &w.data[((static_cast<size_t>(o) * KH + ky) * KW + kx) * C];
                  for (int32_t c = 0; c < C; ++c) acc += double{xp[c]} * wp[c];
                }
              }
              out.data[(static_cast<size_t>(y) * ow + xo) * O + o] = activate(static_cast<float>(acc), op.activation);
            }
        break;
      }
      case tfop::kMaxPool2D: {
        const Tensor& x = in[0];
        if (x.shape.size() != 4) return fail("bad pooling");
        const int32_t H = x.shape[1], W = x.shape[2], C = x.shape[3];
        int32_t oh, ow, ph, pw;
        window(H, op.filterH, op.strideH, 1, op.padding, &oh, &ph);
        window(W, op.filterW, op.strideW, 1, op.padding, &ow, &pw);
        if (oh <= 0 || ow <= 0) return fail("pooling input too small");
        out.shape = {1, oh, ow, C};
        out.data.assign(static_cast<size_t>(countOf(out.shape)), 0.0f);
        for (int32_t y = 0; y < oh; ++y)
          for (int32_t xo = 0; xo < ow; ++xo)
            for (int32_t c = 0; c < C; ++c) {
              // Starting at minus infinity lets an all-negative window keep its true maximum;
              // padding cells take no part.
              float m = -std::numeric_limits<float>::infinity();
              for (int32_t ky = 0; ky < op.filterH; ++ky)
                for (int32_t kx = 0; kx < op.filterW; ++kx) {
                  const int32_t iy = y * op.strideH - ph + ky, ix = xo * op.strideW - pw + kx;
                  if (iy >= 0 && iy < H && ix >= 0 && ix < W)
                    m = std::max(m, x.data[(static_cast<size_t>(iy) * W + ix) * C + c]);
                }
              out.data[(static_cast<size_t>(y) * ow + xo) * C + c] = activate(m, op.activation);
            }
        break;
      }
      case tfop::kFullyConnected: {
        if (in.size() < 2 || in[1].shape.size() != 2) return fail("bad fully connected");
        const int32_t O = in[1].shape[0], K = in[1].shape[1];
        // The input is taken flat whatever its shape, so {1, 2, 2, 8} fits weights with K = 32.
        if (static_cast<int64_t>(in[0].data.size()) != K) return fail("fully connected size mismatch");
        const bool bias = in.size() > 2 && static_cast<int32_t>(in[2].data.size()) == O;
        out.shape = {1, O};
        out.data.resize(static_cast<size_t>(O));
        for (int32_t o = 0; o < O; ++o) {
          double acc = bias ? in[2].data[o] : 0.0;
          for (int32_t k = 0; k < K; ++k) acc += double{in[0].data[k]} * in[1].data[static_cast<size_t>(o) * K + k];
          out.data[o] = activate(static_cast<float>(acc), op.activation);
        }
        break;
      }
      case tfop::kRelu:
      case 59 /* NEG */:
      case 47 /* EXP */:
        out = in[0];
        for (float& v : out.data)
          v = op.builtin == tfop::kRelu ? std::max(v, 0.0f) : op.builtin == 59 ? -v : std::exp(v);
        break;
      case tfop::kAdd:
      case tfop::kMul:
      case 41 /* SUB */:
      case 42 /* DIV */: {
        if (in.size() != 2 || !broadcastShape(in[0].shape, in[1].shape, &out.shape)) return fail("bad operands");
        out.data.resize(static_cast<size_t>(countOf(out.shape)));
        for (int64_t i = 0; i < static_cast<int64_t>(out.data.size()); ++i) {
          const float a = in[0].data[static_cast<size_t>(broadcastIndex(in[0].shape, out.shape, i))];
          const float b = in[1].data[static_cast<size_t>(broadcastIndex(in[1].shape, out.shape, i))];
          float r = op.builtin == tfop::kAdd ? a + b : op.builtin == tfop::kMul ? a * b : op.builtin == 41 ? a - b : a / b;
          out.data[static_cast<size_t>(i)] = activate(r, op.activation);
        }
        break;
      }
      case 82 /* REDUCE_MAX */:
      case 74 /* SUM */: {
        // Reduction over the last axis only, dimensions kept: what the softmax patterns of the sources use.
        const Tensor& x = in[0];
        if (x.shape.empty() || in.size() < 2 || in[1].data.size() != 1 ||
            (static_cast<int32_t>(in[1].data[0]) != -1 &&
             static_cast<int32_t>(in[1].data[0]) != static_cast<int32_t>(x.shape.size()) - 1))
          return fail("reduction other than over the last axis");
        const int32_t C = x.shape.back();
        out.shape = x.shape;
        out.shape.back() = 1;
        out.data.resize(x.data.size() / static_cast<size_t>(C));
        for (size_t i = 0; i < out.data.size(); ++i) {
          // Each start value is neutral for its operation: minus infinity for the maximum, 0 for
          // the sum.
          float r = op.builtin == 82 ? -std::numeric_limits<float>::infinity() : 0.0f;
          for (int32_t c = 0; c < C; ++c) {
            const float v = x.data[i * C + c];
            r = op.builtin == 82 ? std::max(r, v) : r + v;
          }
          out.data[i] = r;
        }
        break;
      }
      default:
        return fail("operator the reference runner does not know");
    }
    // Stored only once complete, so after a failure the map still holds the results of the
    // operators before it.
    values_[op.outputs[0]] = std::move(out);
  }
  return true;
}

}  // namespace modelconv
