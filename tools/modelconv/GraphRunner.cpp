/*
 * Evaluates a graph model on the CPU with plain loops, one node at a time. run() stores the input
 * under its node name, then sweeps the nodes and calls evaluate() on those whose inputs are all
 * present. The results go to values_ for later nodes, and the float ones are also copied to
 * floats_, which tensor() reads after the run. A Value holds its elements either in f or, for
 * shapes, axes and sizes, in i, with isInt telling which. Image maps are laid out N, H, W, C with
 * the channel varying fastest, and the index arithmetic below depends on that.
 */
#include "tools/modelconv/GraphRunner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace modelconv {

using Value = GraphRunner::Value;

namespace {

// Upper limit on the elements of a shape that goes through countOf; as floats that is 1 GiB.
constexpr int64_t kMaxElements = int64_t{1} << 28;

// An empty shape counts as 1, a scalar, and a zero dimension makes the count 0. Callers run it
// before they allocate from a computed shape.
bool countOf(const std::vector<int64_t>& shape, int64_t* n) {
  *n = 1;
  for (int64_t d : shape) {
    if (d < 0) return false;
    *n *= d;
    if (*n > kMaxElements) return false;
  }
  return true;
}

// Distance in elements between neighbours along each axis, last axis densest: {2, 3, 4} gives {12,
// 4, 1}. A zero dimension can make a stride 0, but such a tensor has no elements, so the loops
// that divide by strides don't run.
std::vector<int64_t> stridesOf(const std::vector<int64_t>& shape) {
  std::vector<int64_t> s(shape.size(), 1);
  for (size_t k = shape.size(); k-- > 1;) s[k - 1] = s[k] * shape[k];
  return s;
}

const GraphAttr* attr(const GraphNode& n, const char* key) {
  const auto it = n.attrs.find(key);
  return it == n.attrs.end() ? nullptr : &it->second;
}

// Output size and leading padding of one spatial axis under TensorFlow's VALID or SAME.
bool window(int64_t in, int64_t k, int64_t stride, int64_t dilation, bool same, int64_t* out, int64_t* before) {
  // The kernel's reach with its gaps: 3 taps at dilation 2 cover 5 cells.
  const int64_t span = (k - 1) * dilation + 1;
  if (stride < 1 || k < 1 || dilation < 1) return false;
  if (same) {
    *out = (in + stride - 1) / stride;
    // An odd total puts the extra cell at the end, as TensorFlow does. Input 416, kernel 3, stride
    // 2 gives 208 outputs and a total of 1, so before is 0. Input 5 with the same window gives 3
    // outputs, a total of 2 and before 1.
    const int64_t total = std::max<int64_t>(0, (*out - 1) * stride + span - in);
    *before = total / 2;
  } else {
    // Under VALID the window must lie wholly inside: input 5, kernel 3, stride 2 gives 2 outputs.
    if (in < span) return false;
    *out = (in - span) / stride + 1;
    *before = 0;
  }
  return true;
}

// a + b or a × b with NumPy's broadcasting.
bool broadcast(const Value& a, const Value& b, bool multiply, Value* out) {
  // Shapes are aligned at their last axis and the shorter one is filled with leading 1s. {2, 1, 3}
  // with {4, 1} becomes {1, 4, 1} on the right and gives {2, 4, 3}.
  const size_t rank = std::max(a.shape.size(), b.shape.size());
  std::vector<int64_t> sa(rank, 1), sb(rank, 1);
  std::copy(a.shape.begin(), a.shape.end(), sa.begin() + (rank - a.shape.size()));
  std::copy(b.shape.begin(), b.shape.end(), sb.begin() + (rank - b.shape.size()));
  out->shape.resize(rank);
  for (size_t k = 0; k < rank; ++k) {
    if (sa[k] != sb[k] && sa[k] != 1 && sb[k] != 1) return false;
    out->shape[k] = sa[k] == 1 ? sb[k] : sa[k];
  }
  int64_t n;
  if (!countOf(out->shape, &n)) return false;
  const auto ta = stridesOf(sa), tb = stridesOf(sb), to = stridesOf(out->shape);
  out->isInt = a.isInt && b.isInt;
  // Both operands must be of the same kind; nothing is converted between integer and float.
  if (a.isInt != b.isInt) return false;
  (out->isInt ? out->i.resize(n) : out->f.resize(n));
  // Splits the flat output index into coordinates and rebuilds an index for each operand. An axis
  // of size 1 adds nothing, so its single element is reused along the output.
  for (int64_t e = 0; e < n; ++e) {
    int64_t ia = 0, ib = 0, rest = e;
    for (size_t k = 0; k < rank; ++k) {
      const int64_t c = rest / to[k];
      rest %= to[k];
      if (sa[k] != 1) ia += c * ta[k];
      if (sb[k] != 1) ib += c * tb[k];
    }
    if (out->isInt) out->i[e] = multiply ? a.i[ia] * b.i[ib] : a.i[ia] + b.i[ib];
    else out->f[e] = multiply ? a.f[ia] * b.f[ib] : a.f[ia] + b.f[ib];
  }
  return true;
}

}  // namespace

size_t GraphRunner::Value::count() const { return isInt ? i.size() : f.size(); }

// A bare name means output 0. Null for an integer result or a node not evaluated, and also for the
// graph's input, which is stored in values_ alone. The pointer lasts until the next run(), which
// clears floats_.
const Tensor* GraphRunner::tensor(const std::string& name) const {
  const auto it = floats_.find(name.find(':') == std::string::npos ? name + ":0" : name);
  return it == floats_.end() ? nullptr : &it->second;
}

// Starts from empty maps, so a runner can be used again with another input. All nodes are
// evaluated, even those no output needs, so one unsupported operator anywhere refuses the run;
// cutting the graph with keepGraphOutputs beforehand removes such nodes.
bool GraphRunner::run(const Tensor& input, std::string* error) {
  values_.clear();
  floats_.clear();
  if (model_.inputs.size() != 1) {
    *error = "graph without exactly one input";
    return false;
  }
  Value in;
  in.shape.assign(input.shape.begin(), input.shape.end());
  in.f = input.data;
  int64_t n;
  if (!countOf(in.shape, &n) || static_cast<size_t>(n) != in.f.size()) {
    *error = "input data does not match its shape";
    return false;
  }
  // Stored as a list of one output, the same form evaluate() produces for other nodes.
  values_[model_.inputs[0]] = {in};
  // Evaluates nodes whose inputs are ready, pass after pass, so the file's order does not matter; a pass without
  // progress leaves only nodes in a cycle or behind a refused operator.
  std::vector<bool> done(model_.nodes.size(), false);
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t k = 0; k < model_.nodes.size(); ++k) {
      const GraphNode& node = model_.nodes[k];
      if (done[k]) continue;
      // The input's value is already in place, and its Placeholder operator is not one that
      // evaluate() knows.
      if (node.name == model_.inputs[0]) {
        done[k] = progress = true;
        continue;
      }
      bool ready = true;
      // A node without inputs, such as a constant, is ready at once.
      for (const GraphInput& i : node.inputs) ready = ready && values_.count(i.node);
      if (!ready) continue;
      std::vector<Value> outs;
      if (!evaluate(node, &outs, error)) {
        *error = node.name + " (" + node.op + "): " + *error;
        return false;
      }
      // Copies the float outputs before the whole list is moved into values_ below. Keys are the
      // node name and output index, as in "split:1".
      for (size_t o = 0; o < outs.size(); ++o) {
        if (outs[o].isInt) continue;
        Tensor t;
        t.shape.assign(outs[o].shape.begin(), outs[o].shape.end());
        t.data = outs[o].f;
        floats_[node.name + ":" + std::to_string(o)] = std::move(t);
      }
      values_[node.name] = std::move(outs);
      done[k] = progress = true;
    }
  }
  // Only the outputs are checked, so a cycle that none of them depends on goes unreported.
  for (const std::string& o : model_.outputs)
    if (!values_.count(o)) {
      *error = "output " + o + " not reached (a cycle in the graph)";
      return false;
    }
  return true;
}

// Computes one node from values already in values_; run() calls it only once all inputs are there,
// since at() throws otherwise. Each branch checks its inputs and attributes, then fills out, which
// is appended at the end. SplitV has several results, appends them itself and returns early.
bool GraphRunner::evaluate(const GraphNode& node, std::vector<Value>* outs, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = why;
    return false;
  };
  std::vector<const Value*> in;
  for (const GraphInput& i : node.inputs) {
    const auto& v = values_.at(i.node);
    // The reader can only check that the named node exists; how many outputs it has is known only
    // now.
    if (i.output < 0 || static_cast<size_t>(i.output) >= v.size()) return fail("input " + i.node + " has no such output");
    // Points into values_ without copying, which holds because nothing is added to values_ until
    // evaluate() has returned.
    in.push_back(&v[i.output]);
  }
  auto need = [&](size_t k) { return in.size() >= k; };
  // Fetches integer input k. An expected count of 0 accepts any number of elements.
  auto ints = [&](size_t k, size_t expected, std::vector<int64_t>* out) {
    if (!need(k + 1) || !in[k]->isInt || (expected && in[k]->i.size() != expected)) return false;
    *out = in[k]->i;
    return true;
  };
  auto floatIn = [&](size_t k) { return need(k + 1) && !in[k]->isInt; };
  const std::string& op = node.op;
  Value out;

  if (op == "Const") {
    // The reader refused constants without a weight, so the lookup finds one.
    const WeightArray& w = model_.weights.at(node.name);
    out.shape.assign(w.shape.begin(), w.shape.end());
    // A weight with no elements at all is treated as integer, so an empty list can serve as a
    // shape or as axes.
    out.isInt = !w.ints.empty() || w.values.empty();
    for (int32_t v : w.ints) out.i.push_back(v);
    out.f = w.values;
  } else if (op == "Identity") {
    if (!need(1)) return fail("no input");
    out = *in[0];
  } else if (op == "Add" || op == "AddV2" || op == "Mul") {
    if (!need(2) || !broadcast(*in[0], *in[1], op == "Mul", &out)) return fail("shapes do not broadcast");
  } else if (op == "LeakyRelu" || op == "Sigmoid" || op == "Relu" || op == "Relu6") {
    if (!floatIn(0)) return fail("no float input");
    const GraphAttr* a = attr(node, "alpha");
    // Relu and Relu6 share the loop below with a slope of 0. LeakyRelu falls back to 0.2,
    // TensorFlow's default, when the attribute is absent.
    const float alpha = op == "LeakyRelu" ? (a && !a->floats.empty() ? a->floats[0] : 0.2f) : 0.0f;
    out = *in[0];
    if (op == "Sigmoid") {
      for (float& v : out.f) v = 1.0f / (1.0f + std::exp(-v));
    } else {
      for (float& v : out.f) v = v < 0 ? v * alpha : (op == "Relu6" ? std::min(v, 6.0f) : v);
    }
  } else if (op == "Mean") {
    // Over the spatial axes of an N, H, W, C map, kept as sizes 1 (a squeeze-excite's pooling).
    std::vector<int64_t> axes;
    const GraphAttr* keep = attr(node, "keep_dims");
    if (!floatIn(0) || in[0]->shape.size() != 4 || !ints(1, 2, &axes)) return fail("bad axes");
    // Sorting accepts {2, 1} as well as {1, 2}. Negative axes are not translated, so they are
    // refused.
    std::sort(axes.begin(), axes.end());
    if (axes != std::vector<int64_t>{1, 2} || !keep || !keep->flag) return fail("only the spatial mean, kept, is known");
    const auto& x = *in[0];
    const int64_t N = x.shape[0], cells = x.shape[1] * x.shape[2], C = x.shape[3];
    out.shape = {N, 1, 1, C};
    out.f.assign(N * C, 0);
    for (int64_t b = 0; b < N; ++b)
      for (int64_t c = 0; c < C; ++c) {
        // Summed in double so that rounding does not build up over a large map. A map without
        // cells gives 0 instead of a division by zero.
        double sum = 0;
        for (int64_t k = 0; k < cells; ++k) sum += x.f[(b * cells + k) * C + c];
        out.f[b * C + c] = cells ? static_cast<float>(sum / double(cells)) : 0.0f;
      }
  } else if (op == "Transpose") {
    std::vector<int64_t> perm;
    if (!floatIn(0) || !ints(1, in[0]->shape.size(), &perm)) return fail("bad permutation");
    const size_t rank = perm.size();
    std::vector<bool> seen(rank, false);
    // Each axis must appear exactly once; a repeated one would leave another axis of the input
    // unread.
    for (int64_t p : perm) {
      if (p < 0 || static_cast<size_t>(p) >= rank || seen[p]) return fail("bad permutation");
      seen[p] = true;
    }
    out.shape.resize(rank);
    for (size_t k = 0; k < rank; ++k) out.shape[k] = in[0]->shape[perm[k]];
    const auto si = stridesOf(in[0]->shape), so = stridesOf(out.shape);
    out.f.resize(in[0]->f.size());
    // Output axis k walks along input axis perm[k]. For shape {2, 3} and perm {1, 0}, output
    // element 3 is at (1, 1) of a {3, 2} result and reads 1 × 1 + 1 × 3 = 4 from the input.
    for (size_t e = 0; e < out.f.size(); ++e) {
      int64_t rest = e, src = 0;
      for (size_t k = 0; k < rank; ++k) {
        src += rest / so[k] * si[perm[k]];
        rest %= so[k];
      }
      out.f[e] = in[0]->f[src];
    }
  } else if (op == "Pad" || op == "PadV2") {
    std::vector<int64_t> pads;
    // Two numbers per axis, before and after: {1, 2} on a shape of {2} gives 5 elements with the
    // data at 1 and 2.
    if (!floatIn(0) || !ints(1, in[0]->shape.size() * 2, &pads)) return fail("bad paddings");
    float fill = 0;
    if (op == "PadV2") {
      if (!floatIn(2) || in[2]->f.size() != 1) return fail("bad fill value");
      fill = in[2]->f[0];
    }
    const size_t rank = in[0]->shape.size();
    out.shape.resize(rank);
    for (size_t k = 0; k < rank; ++k) {
      if (pads[2 * k] < 0 || pads[2 * k + 1] < 0) return fail("negative padding");
      out.shape[k] = in[0]->shape[k] + pads[2 * k] + pads[2 * k + 1];
    }
    int64_t n;
    if (!countOf(out.shape, &n)) return fail("too large");
    // Everything starts as the fill value, then each input element is copied to its shifted place,
    // so the border needs no code of its own.
    out.f.assign(n, fill);
    const auto si = stridesOf(in[0]->shape), so = stridesOf(out.shape);
    for (size_t e = 0; e < in[0]->f.size(); ++e) {
      int64_t rest = e, dst = 0;
      for (size_t k = 0; k < rank; ++k) {
        dst += (rest / si[k] + pads[2 * k]) * so[k];
        rest %= si[k];
      }
      out.f[dst] = in[0]->f[e];
    }
  } else if (op == "Conv2D" || op == "_FusedConv2D" || op == "DepthwiseConv2dNative" ||
             op == "FusedDepthwiseConv2dNative" || op == "MaxPool") {
    // Convolutions and max pooling share the window arithmetic and loops, and differ in the
    // kernel, the starting value and how a cell is taken in.
    const bool conv = op != "MaxPool";
    // Depthwise: kernel H, W, C, M, output channel c × M + m reads input channel c alone.
    const bool depthwise = op == "DepthwiseConv2dNative" || op == "FusedDepthwiseConv2dNative";
    const bool fused = op == "_FusedConv2D" || op == "FusedDepthwiseConv2dNative";
    const GraphAttr* pad = attr(node, "padding");
    const GraphAttr* st = attr(node, "strides");
    const GraphAttr* dl = attr(node, "dilations");
    const GraphAttr* fmt = attr(node, "data_format");
    const GraphAttr* ks = attr(node, "ksize");
    if (!floatIn(0) || in[0]->shape.size() != 4 || !pad || !st || st->ints.size() != 4 || (fmt && fmt->text != "NHWC"))
      return fail("unsupported form (NHWC, four strides)");
    if (pad->text != "VALID" && pad->text != "SAME") return fail("padding \"" + pad->text + "\" unsupported");
    const bool same = pad->text == "SAME";
    const auto& x = *in[0];
    const int64_t N = x.shape[0], H = x.shape[1], W = x.shape[2], C = x.shape[3];
    int64_t kh, kw, O;
    if (conv) {
      if (!floatIn(1) || in[1]->shape.size() != 4 || in[1]->shape[2] != C) return fail("kernel does not match input");
      // A kernel is H, W, input channels, then output channels or, for depthwise, the multiplier.
      // With 3 input channels and a multiplier of 2 the depthwise output has 6.
      kh = in[1]->shape[0], kw = in[1]->shape[1], O = in[1]->shape[3] * (depthwise ? C : 1);
    } else {
      if (!ks || ks->ints.size() != 4) return fail("bad ksize");
      kh = ks->ints[1], kw = ks->ints[2], O = C;
    }
    // Missing dilations count as 1.
    const int64_t dh = dl && dl->ints.size() == 4 ? dl->ints[1] : 1, dw = dl && dl->ints.size() == 4 ? dl->ints[2] : 1;
    int64_t OH, OW, ph, pw;
    if (!window(H, kh, st->ints[1], conv ? dh : 1, same, &OH, &ph) ||
        !window(W, kw, st->ints[2], conv ? dw : 1, same, &OW, &pw))
      return fail("window does not fit");
    out.shape = {N, OH, OW, O};
    int64_t n;
    if (!countOf(out.shape, &n)) return fail("too large");
    const int64_t M = depthwise ? in[1]->shape[3] : 1;
    // The fused forms: a bias (third input), then Relu or Relu6, as their "fused_ops" list says.
    std::vector<std::string> after;
    if (fused) {
      const GraphAttr* ops = attr(node, "fused_ops");
      if (ops) after = ops->texts;
      // The bias must come first and at most one activation may follow. Anything else is refused,
      // since skipping an operation would give wrong numbers without notice.
      if (after.empty() || after[0] != "BiasAdd" || after.size() > 2 ||
          (after.size() == 2 && after[1] != "Relu" && after[1] != "Relu6"))
        return fail("fused operations other than a bias and Relu or Relu6");
      if (!floatIn(2) || static_cast<int64_t>(in[2]->f.size()) != O) return fail("bias does not match the output");
    }
    out.f.assign(n, 0);
    for (int64_t b = 0; b < N; ++b)
      for (int64_t oy = 0; oy < OH; ++oy)
        for (int64_t ox = 0; ox < OW; ++ox)
          for (int64_t o = 0; o < O; ++o) {
            // Pooling starts at minus infinity so that the first cell wins even when it is
            // negative.
            double acc = conv ? 0.0 : -std::numeric_limits<double>::infinity();
            for (int64_t ky = 0; ky < kh; ++ky)
              for (int64_t kx = 0; kx < kw; ++kx) {
                // ph shifts the window into the leading padding: with stride 2 and ph 1, the first
                // row of the first window is -1.
                const int64_t y = oy * st->ints[1] - ph + ky * (conv ? dh : 1);
                const int64_t xx = ox * st->ints[2] - pw + kx * (conv ? dw : 1);
                // Cells in the padding are skipped. For a convolution that equals adding zeros;
                // for pooling it keeps the padding from winning over negative values.
                if (y < 0 || y >= H || xx < 0 || xx >= W) continue;
                const float* px = &x.f[((b * H + y) * W + xx) * C];
                if (depthwise) {
                  // The kernel's last two axes flatten to c × M + m, which is o itself. With M =
                  // 2, output channel 5 reads input channel 2.
                  acc += double(px[o / M]) * in[1]->f[(ky * kw + kx) * O + o];
                } else if (conv) {
                  for (int64_t c = 0; c < C; ++c) acc += double(px[c]) * in[1]->f[((ky * kw + kx) * C + c) * O + o];
                } else {
                  acc = std::max<double>(acc, px[o]);
                }
              }
            if (fused) {
              // The bias goes in before the activation clamps the sum; the other order would give
              // different results.
              acc += in[2]->f[o];
              if (after.size() == 2) acc = std::max(acc, 0.0);
              if (after.size() == 2 && after[1] == "Relu6") acc = std::min(acc, 6.0);
            }
            out.f[((b * OH + oy) * OW + ox) * O + o] = static_cast<float>(acc);
          }
  } else if (op == "ConcatV2") {
    std::vector<int64_t> axis;
    if (in.size() < 2 || !ints(in.size() - 1, 1, &axis)) return fail("bad axis");
    // The axis is the last input and everything before it is a part. A negative axis counts from
    // the end.
    const size_t parts = in.size() - 1;
    const int64_t rank = in[0]->shape.size();
    const int64_t ax = axis[0] < 0 ? axis[0] + rank : axis[0];
    if (ax < 0 || ax >= rank) return fail("axis out of range");
    out.shape = in[0]->shape;
    out.shape[ax] = 0;
    out.isInt = in[0]->isInt;
    for (size_t p = 0; p < parts; ++p) {
      if (in[p]->isInt != out.isInt || static_cast<int64_t>(in[p]->shape.size()) != rank) return fail("parts differ");
      for (int64_t k = 0; k < rank; ++k)
        if (k != ax && in[p]->shape[k] != in[0]->shape[k]) return fail("parts differ");
      out.shape[ax] += in[p]->shape[ax];
    }
    int64_t outer = 1;
    for (int64_t k = 0; k < ax; ++k) outer *= out.shape[k];
    for (int64_t o = 0; o < outer; ++o)
      for (size_t p = 0; p < parts; ++p) {
        // outer counts the index combinations before the axis, and chunk is what one part holds
        // for each. Joining {2, 1, 3} and {2, 2, 3} on axis 1 has outer 2 and copies runs of 3, 6,
        // 3, 6 into a {2, 3, 3} result. The max avoids dividing by zero when a leading dimension
        // is 0.
        const int64_t chunk = in[p]->count() / std::max<int64_t>(outer, 1);
        if (out.isInt) out.i.insert(out.i.end(), in[p]->i.begin() + o * chunk, in[p]->i.begin() + (o + 1) * chunk);
        else out.f.insert(out.f.end(), in[p]->f.begin() + o * chunk, in[p]->f.begin() + (o + 1) * chunk);
      }
  } else if (op == "SplitV") {
    std::vector<int64_t> sizes, axis;
    if (!floatIn(0) || !ints(1, 0, &sizes) || !ints(2, 1, &axis)) return fail("bad sizes or axis");
    const int64_t rank = in[0]->shape.size();
    const int64_t ax = axis[0] < 0 ? axis[0] + rank : axis[0];
    if (ax < 0 || ax >= rank) return fail("axis out of range");
    int64_t total = 0;
    for (int64_t s : sizes) total += s < 0 ? 0 : s;
    for (int64_t& s : sizes)
      if (s < 0) s = in[0]->shape[ax] - total;  // the one size left open
    int64_t sum = 0;
    for (int64_t s : sizes) sum += s;
    if (sum != in[0]->shape[ax]) return fail("sizes do not add up");
    int64_t outer = 1, inner = 1;
    for (int64_t k = 0; k < ax; ++k) outer *= in[0]->shape[k];
    for (int64_t k = ax + 1; k < rank; ++k) inner *= in[0]->shape[k];
    int64_t at = 0;
    for (int64_t s : sizes) {
      Value part;
      part.shape = in[0]->shape;
      part.shape[ax] = s;
      for (int64_t o = 0; o < outer; ++o) {
        // Each outer block holds shape[ax] × inner elements, and at counts the rows earlier parts
        // have taken. Splitting {2, 4, 3} into 1 and 3 on axis 1, the second part's second block
        // starts at (1 × 4 + 1) × 3 = 15 and copies 9.
        const auto from = in[0]->f.begin() + (o * in[0]->shape[ax] + at) * inner;
        part.f.insert(part.f.end(), from, from + s * inner);
      }
      at += s;
      outs->push_back(std::move(part));
    }
    return true;
  } else if (op == "Reshape") {
    std::vector<int64_t> shape;
    if (!need(2) || !ints(1, 0, &shape)) return fail("bad shape");
    int64_t known = 1, open = -1;
    for (size_t k = 0; k < shape.size(); ++k) {
      // One -1 may be left open; a second one falls through to the refusal.
      if (shape[k] == -1 && open < 0) open = k;
      else if (shape[k] < 0) return fail("bad shape");
      else known *= shape[k];
    }
    const int64_t n = in[0]->count();
    if (open >= 0) {
      // With 24 elements, {2, -1, 3} has known 6 and the open size becomes 4. A known product of 0
      // leaves the open size undetermined, so it is refused before the division.
      if (known == 0 || n % known) return fail("shape does not divide the data");
      shape[open] = n / known;
    }
    int64_t m;
    if (!countOf(shape, &m) || m != n) return fail("shape does not match the data");
    // The data stays in the same order and of the same kind, integer or float; only the shape
    // changes.
    out = *in[0];
    out.shape = shape;
  } else if (op == "ResizeBilinear") {
    std::vector<int64_t> size;
    if (!floatIn(0) || in[0]->shape.size() != 4 || !ints(1, 2, &size) || size[0] < 1 || size[1] < 1)
      return fail("bad size");
    const GraphAttr* hp = attr(node, "half_pixel_centers");
    const GraphAttr* ac = attr(node, "align_corners");
    const bool half = hp && hp->flag, corners = ac && ac->flag;
    const auto& x = *in[0];
    const int64_t N = x.shape[0], H = x.shape[1], W = x.shape[2], C = x.shape[3], OH = size[0], OW = size[1];
    out.shape = {N, OH, OW, C};
    int64_t n;
    if (!countOf(out.shape, &n)) return fail("too large");
    out.f.resize(n);
    auto scale = [&](int64_t in, int64_t o) {
      // With align_corners the first and last samples of both grids coincide, so 2 to 4 steps by
      // 1/3; otherwise it steps by 2 / 4 = 0.5. A single output sample would divide by zero under
      // the first rule and takes the second.
      return corners && o > 1 ? double(in - 1) / double(o - 1) : double(in) / double(o);
    };
    const double sy = scale(H, OH), sx = scale(W, OW);
    for (int64_t b = 0; b < N; ++b)
      for (int64_t oy = 0; oy < OH; ++oy)
        for (int64_t ox = 0; ox < OW; ++ox) {
          // Half-pixel centres line up the middles of the cells. From 2 to 4, output 0 maps to
          // -0.25 and is clamped to 0, output 1 maps to 0.25 and output 3 to 1.25.
          const double fy = half ? (oy + 0.5) * sy - 0.5 : oy * sy, fx = half ? (ox + 0.5) * sx - 0.5 : ox * sx;
          const double cy = std::max(0.0, fy), cx = std::max(0.0, fx);
          const int64_t y0 = std::min<int64_t>(std::floor(cy), H - 1), x0 = std::min<int64_t>(std::floor(cx), W - 1);
          // At the far edge both neighbours are the same cell, so the weight has no effect there
          // and the edge value is repeated.
          const int64_t y1 = std::min(y0 + 1, H - 1), x1 = std::min(x0 + 1, W - 1);
          const double ly = cy - y0, lx = cx - x0;
          for (int64_t c = 0; c < C; ++c) {
            auto at = [&](int64_t y, int64_t xx) { return double(x.f[((b * H + y) * W + xx) * C + c]); };
            // Blends along x in the two rows, then along y between them, in double until the final
            // cast.
            const double top = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * lx;
            const double bottom = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * lx;
            out.f[((b * OH + oy) * OW + ox) * C + c] = static_cast<float>(top + (bottom - top) * ly);
          }
        }
  } else if (op == "SparseToDense") {
    // Integer shape arithmetic of the exported graph: indices [n, rank], a dense shape, values, a default.
    std::vector<int64_t> indices, shape, values, fill;
    if (!ints(0, 0, &indices) || !ints(1, 0, &shape) || !ints(2, 0, &values) || !ints(3, 1, &fill))
      return fail("integer inputs expected");
    int64_t n;
    if (!countOf(shape, &n)) return fail("bad dense shape");
    out.isInt = true;
    out.shape = shape;
    // Cells that no index names keep the default.
    out.i.assign(n, fill[0]);
    const size_t rank = shape.size();
    // The rank test comes first because the remainder would otherwise divide by zero.
    if (rank == 0 || indices.size() % rank) return fail("bad indices");
    const size_t points = indices.size() / rank;
    if (values.size() != points && values.size() != 1) return fail("values do not match indices");
    const auto so = stridesOf(shape);
    for (size_t p = 0; p < points; ++p) {
      int64_t at = 0;
      for (size_t k = 0; k < rank; ++k) {
        const int64_t c = indices[p * rank + k];
        if (c < 0 || c >= shape[k]) return fail("index out of range");
        // In a {2, 3} shape the index (1, 2) lands at 1 × 3 + 2 = 5. If an index occurs twice, the
        // later value stays.
        at += c * so[k];
      }
      // A single value is used for all the points.
      out.i[at] = values[values.size() == 1 ? 0 : p];
    }
  } else {
    return fail("operator not known to the reference runner");
  }
  outs->push_back(std::move(out));
  return true;
}

}  // namespace modelconv
