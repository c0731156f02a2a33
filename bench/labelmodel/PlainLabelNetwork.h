/*
 * Turns a parsed model into a flat list of steps, built once and then replayed on each run. Build
 * walks the operators in file order; each one looks up its inputs' memories by operand index,
 * appends its primitive or loop, and binds its output memory for later operators. Layout changes
 * between operators become steps of their own, while weights are converted during Build and cost
 * nothing per run. Callers need a successful Build first, then fill Input(), call Run() and read
 * Output().
 */
#pragma once
// The scene model's network as plain oneDNN primitives: the model file's operators one for one, formats chosen by
// oneDNN, weights reordered once. The baseline the label benchmarks set the library's network beside. One thread.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <unordered_map>
#include <vector>

#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Model/DnnOperator.h"

namespace labelbench {

namespace op = velk::dnn::NDnnOperator;
using dnnl::memory;
using Tag = dnnl::memory::format_tag;
using DT = dnnl::memory::data_type;

// The network of a model file as plain oneDNN primitives. Input(): 1 x H x W x 3 floats (N, H, W, C) in the
// library's normalisation; Output(0) the 128 features, Output(1) the 81 scores.
class PlainNetwork {
 public:
  // Returns false if the model doesn't have one input and two outputs, or if an operator is not
  // supported. Steps added before the failure remain, so the object must not be run then.
  // Operators must come after those that produce their inputs, because a lookup of an unbound
  // operand yields an empty memory.
  bool Build(const velk::dnn::NDnnModel::DnnModel& m) {
    for (size_t k = 0; k < m.readWriteOperands.size(); ++k) {
      const auto& s = m.readWriteOperands[k].desc.shape;
      // Shapes are kept in N, C, H, W order whatever the memory layout, as oneDNN expects; nhwc or
      // a blocked tag changes just where the values lie.
      dims_.push_back({s.mData[0], s.mData[1], s.mData[2], s.mData[3]});
    }
    if (m.inputs.size() != 1 || m.outputs.size() != 2) return false;
    input_ = memory({{1, dims_[m.inputs[0]][2], dims_[m.inputs[0]][3], 3}, DT::f32, Tag::nchw}, engine_);
    // The label library's input is N, H, W, C: one reorder into the first operand.
    Bind(m.inputs[0], memory({dims_[m.inputs[0]], DT::f32, Tag::nhwc}, engine_));
    // A oneDNN memory is a shared handle, so this and the map entry refer to one buffer. What the
    // caller writes through Input() is what the first steps read.
    nhwcIn_ = mem_[m.inputs[0]];
    for (const op::DnnOperator& o : m.operators)
      if (!Add(m, o)) return false;
    for (int32_t out : m.outputs) {
      // The last primitive may leave its result in a blocked layout with padding. In blocks of 8,
      // for example, 81 channels take up 88 floats; the plain copy holds exactly 81 in order.
      memory plain({dims_[out], DT::f32, Tag::nchw}, engine_);
      steps_.push_back({dnnl::reorder(mem_[out], plain), {{DNNL_ARG_FROM, mem_[out]}, {DNNL_ARG_TO, plain}}});
      outputs_.push_back(plain);
    }
    return true;
  }
  // Valid after a successful Build and for as long as this object keeps the buffer. The caller
  // overwrites its contents before each Run.
  float* Input() { return static_cast<float*>(nhwcIn_.get_data_handle()); }
  void Run() {
    for (auto& s : steps_) {
      if (s.loop) {
        // Loops touch the buffers directly, outside the stream, so the primitives submitted
        // earlier must have finished writing them. The loop itself completes before the next step
        // is submitted.
        stream_.wait();
        s.loop();
      } else {
        s.prim.execute(stream_, s.args);
      }
    }
    // Without this wait the output buffers could still be incomplete when Output() copies them.
    stream_.wait();
  }
  std::vector<float> Output(size_t i) {
    // Copies the values, so the result survives the next Run. The size is in bytes, hence the
    // division by 4 for floats; the index is not checked.
    const float* p = static_cast<const float*>(outputs_[i].get_data_handle());
    return std::vector<float>(p, p + outputs_[i].get_desc().get_size() / 4);
  }

 private:
  using Args = std::unordered_map<int, memory>;
  // A primitive with its arguments, or a plain loop (for what oneDNN has no primitive of).
  struct Step {
    // A step uses either prim with args or loop. Run tests loop, so it must stay empty for
    // primitives.
    dnnl::primitive prim;
    Args args;
    std::function<void()> loop;
  };
  void Bind(int32_t rw, const memory& m) { mem_[rw] = m; }
  // Converts one read-only operand from the file's layout, given by dims and tag, to the one the
  // primitive chose. It runs immediately and not as a step. The source wraps the model's bytes
  // without copying, but the returned memory has its own buffer, so the model need not outlive
  // Build on its account.
  memory Weights(const velk::dnn::NDnnModel::DnnModel& m, int32_t ro, const memory::desc& want, memory::dims dims,
                 Tag tag) {
    const auto& operand = m.readOnlyOperands[ro];
    // The constructor takes a non-const pointer; the reorder just reads from this memory.
    memory src({dims, DT::f32, tag}, engine_, const_cast<uint8_t*>(operand.data.Data()));
    memory dst(want, engine_);
    dnnl::reorder(src, dst).execute(stream_, src, dst);
    stream_.wait();
    return dst;
  }
  // `from` in the layout `want`, reordering once per run where it differs.
  memory As(int32_t rw, const memory::desc& want) {
    // Must be called before the consuming step is appended, since the reorder has to run ahead of
    // it. The map keeps the original memory, so another consumer still sees the layout the
    // producer wrote.
    if (mem_[rw].get_desc() == want) return mem_[rw];
    memory m(want, engine_);
    steps_.push_back({dnnl::reorder(mem_[rw], m), {{DNNL_ARG_FROM, mem_[rw]}, {DNNL_ARG_TO, m}}});
    return m;
  }
  // Attaches the operator's activation to its primitive, which applies it to the result before
  // writing it out. ReLU takes constA as its negative slope; ReLUN clips to the range from 0 to
  // constB. Other kinds, such as linear, add nothing.
  static dnnl::primitive_attr Fused(const op::ActivationParams& a) {
    dnnl::primitive_attr attr;
    dnnl::post_ops po;
    if (a.activationKind == op::ActivationKindReLU) po.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, a.constA, 0);
    if (a.activationKind == op::ActivationKindSigmoid) po.append_eltwise(1.0f, dnnl::algorithm::eltwise_logistic, 0, 0);
    if (a.activationKind == op::ActivationKindReLUN)
      po.append_eltwise(1.0f, dnnl::algorithm::eltwise_bounded_relu, a.constB, 0);
    attr.set_post_ops(po);
    return attr;
  }
  // Leaves the layout to the primitive. The choice is read back from its descriptor afterwards, to
  // allocate the output and to convert inputs and weights.
  memory::desc Any(int32_t rw) const { return {dims_[rw], DT::f32, Tag::any}; }

  bool Add(const velk::dnn::NDnnModel::DnnModel& m, const op::DnnOperator& o) {
    const int32_t x = o.inputs.at(0), y = o.outputs.at(0);
    const auto& p = o.params;
    switch (o.kind) {
      case op::OperatorKindActivation: {
        const auto& a = p.ActivationParams;
        const bool bounded = a.activationKind == op::ActivationKindReLUN;
        const auto alg = a.activationKind == op::ActivationKindLinear ? dnnl::algorithm::eltwise_linear
                         : a.activationKind == op::ActivationKindSigmoid ? dnnl::algorithm::eltwise_logistic
                         : bounded                                       ? dnnl::algorithm::eltwise_bounded_relu
                                                                          : dnnl::algorithm::eltwise_relu;
        dnnl::eltwise_forward::primitive_desc pd({dnnl::prop_kind::forward_inference, alg, mem_[x].get_desc(),
                                                  bounded ? a.constB : a.constA, bounded ? 0.0f : a.constB},
                                                 engine_);
        Bind(y, memory(pd.dst_desc(), engine_));
        steps_.push_back({dnnl::eltwise_forward(pd), {{DNNL_ARG_SRC, mem_[x]}, {DNNL_ARG_DST, mem_[y]}}});
        return true;
      }
      case op::OperatorKindConv2D:
      case op::OperatorKindConv2DTranspose: {
        const auto& c = p.Conv2DParams;
        const auto& f = c.filter2DParams;
        const memory::dim G = c.groups, O = c.outputC, I = c.inputC;
        // Grouped kernels need a leading group dimension. A depthwise 3 x 3 layer with 32 channels
        // in and out becomes {32, 1, 1, 3, 3}; an ungrouped one stays four-dimensional.
        const memory::dims w = G > 1 ? memory::dims{G, O / G, I / G, f.kernelH, f.kernelW}
                                     : memory::dims{O, I, f.kernelH, f.kernelW};
        const memory::desc wAny(w, DT::f32, Tag::any), bias({O}, DT::f32, Tag::a);
        const memory::dims strides{f.strideH, f.strideW}, padL{f.padTop, f.padLeft}, padR{f.padBottom, f.padRight};
        const dnnl::primitive_attr attr = Fused(c);
        memory src, weights, dst, b;
        dnnl::primitive prim;
        if (o.kind == op::OperatorKindConv2D) {
          dnnl::convolution_forward::primitive_desc pd(
              c.hasBias ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                          dnnl::algorithm::convolution_direct, Any(x), wAny, bias,
                                                          Any(y), strides, padL, padR)
                        : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                          dnnl::algorithm::convolution_direct, Any(x), wAny, Any(y),
                                                          strides, padL, padR),
              attr, engine_);
          // The descriptor must exist before this point, because it decides the layouts that the
          // source and weights are converted to.
          src = As(x, pd.src_desc());
          weights = Weights(m, o.weights[0], pd.weights_desc(), w, G > 1 ? Tag::goihw : Tag::oihw);
          dst = memory(pd.dst_desc(), engine_);
          prim = dnnl::convolution_forward(pd);
        } else {
          // The engine's transposed kernels are O, I/G, H, W per group.
          dnnl::deconvolution_forward::primitive_desc pd(
              dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                dnnl::algorithm::deconvolution_direct, Any(x), wAny, Any(y), strides,
                                                padL, padR),
              attr, engine_);
          src = As(x, pd.src_desc());
          weights = Weights(m, o.weights[0], pd.weights_desc(), w, G > 1 ? Tag::goihw : Tag::oihw);
          dst = memory(pd.dst_desc(), engine_);
          prim = dnnl::deconvolution_forward(pd);
        }
        Args args{{DNNL_ARG_SRC, src}, {DNNL_ARG_WEIGHTS, weights}, {DNNL_ARG_DST, dst}};
        if (c.hasBias) {
          b = Weights(m, o.weights[1], bias, {O}, Tag::a);
          args[DNNL_ARG_BIAS] = b;
        }
        Bind(y, dst);
        steps_.push_back({prim, args});
        return true;
      }
      case op::OperatorKindPooling2D:
      case op::OperatorKindGlobalPooling2D: {
        const bool global = o.kind == op::OperatorKindGlobalPooling2D;
        const int32_t kind = global ? p.GlobalPooling2DParams.poolingKind : p.Pooling2DParams.poolingKind;
        // Used just when the operator is not global. The conditionals below keep the global case
        // from reading filter fields that belong to the other parameter set.
        const auto& f = p.Pooling2DParams.filter2DParams;
        // A global window covers the full height and width, so each channel shrinks to one value:
        // a 7 x 7 input gives (7 - 7) / 1 + 1 = 1.
        const memory::dims kernel = global ? memory::dims{dims_[x][2], dims_[x][3]} : memory::dims{f.kernelH, f.kernelW};
        const memory::dims strides = global ? memory::dims{1, 1} : memory::dims{f.strideH, f.strideW};
        const memory::dims padL = global ? memory::dims{0, 0} : memory::dims{f.padTop, f.padLeft};
        const memory::dims padR = global ? memory::dims{0, 0} : memory::dims{f.padBottom, f.padRight};
        const auto alg = kind == op::PoolingKindMax ? dnnl::algorithm::pooling_max
                                                    : dnnl::algorithm::pooling_avg_exclude_padding;
        dnnl::pooling_forward::primitive_desc pd({dnnl::prop_kind::forward_inference, alg, mem_[x].get_desc(), Any(y),
                                                  strides, kernel, padL, padR},
                                                 global ? Fused(p.GlobalPooling2DParams) : Fused(p.Pooling2DParams),
                                                 engine_);
        Bind(y, memory(pd.dst_desc(), engine_));
        steps_.push_back({dnnl::pooling_forward(pd), {{DNNL_ARG_SRC, mem_[x]}, {DNNL_ARG_DST, mem_[y]}}});
        return true;
      }
      case op::OperatorKindConcat: {
        std::vector<memory::desc> srcs;
        for (int32_t i : o.inputs) srcs.push_back(mem_[i].get_desc());
        // The inputs may arrive in different layouts; the primitive accepts each as it is and
        // picks the output's. The axis counts in N, C, H, W order, so axis 1 joins channels.
        dnnl::concat::primitive_desc pd(p.ConcatParams.axis, srcs, engine_);
        Bind(y, memory(pd.dst_desc(), engine_));
        Args args{{DNNL_ARG_DST, mem_[y]}};
        for (size_t i = 0; i < o.inputs.size(); ++i) args[DNNL_ARG_MULTIPLE_SRC + int(i)] = mem_[o.inputs[i]];
        steps_.push_back({dnnl::concat(pd), args});
        return true;
      }
      case op::OperatorKindElementWise: {
        const auto& e = p.ElementWiseParams;
        const auto alg = e.elementWiseKind == op::ElementWiseKindSum    ? dnnl::algorithm::binary_add
                         : e.elementWiseKind == op::ElementWiseKindProd ? dnnl::algorithm::binary_mul
                                                                        : dnnl::algorithm::binary_max;
        // Folds the inputs pairwise from left to right, with a new memory for each partial result,
        // so operands that others may still read are not overwritten.
        memory acc = mem_[x];
        for (size_t i = 1; i < o.inputs.size(); ++i) {
          const bool last = i + 1 == o.inputs.size();
          // The second operand is brought to the accumulator's layout. A reorder cannot change
          // dimensions, so the inputs must have equal shapes; nothing is broadcast.
          const memory b = As(o.inputs[i], acc.get_desc());
          dnnl::binary::primitive_desc pd({alg, acc.get_desc(), b.get_desc(), acc.get_desc()},
                                          last ? Fused(e) : dnnl::primitive_attr(), engine_);
          memory out(pd.dst_desc(), engine_);
          steps_.push_back({dnnl::binary(pd), {{DNNL_ARG_SRC_0, acc}, {DNNL_ARG_SRC_1, b}, {DNNL_ARG_DST, out}}});
          acc = out;
        }
        Bind(y, acc);
        return true;
      }
      case op::OperatorKindResize: {
        // oneDNN's linear resampling puts samples at half-pixel centres; the engine's bilinear resize reads source
        // row r × in / out, so it runs as a plain loop on N, C, H, W copies.
        const auto& z = p.ResizeParams;
        if (z.resizeKind != op::ResizeKindBilinear || z.alignCorners) return false;
        const memory src = As(x, {dims_[x], DT::f32, Tag::nchw});
        memory dst({dims_[y], DT::f32, Tag::nchw}, engine_);
        const memory::dims in = dims_[x], out = dims_[y];
        // Precomputes, for each output position, the lower source index and the weight of its
        // upper neighbour. Going from 4 to 8, position 3 maps to 1.5, so the entry is {1, 0.5};
        // half-pixel centres would give 1.25.
        auto table = [](int64_t I, int64_t O) {
          std::vector<std::pair<int64_t, float>> t(O);
          const float scale = static_cast<float>(I) / static_cast<float>(O);
          for (int64_t o = 0; o < O; ++o) {
            const float f = static_cast<float>(o) * scale;
            const int64_t i0 = std::min<int64_t>(static_cast<int64_t>(f), I - 1);
            t[o] = {i0, f - static_cast<float>(i0)};
          }
          return t;
        };
        const auto rows = table(in[2], out[2]), cols = table(in[3], out[3]);
        // Everything is captured by value because the locals are gone by the time Run calls this.
        // Copying a memory copies its handle, so the loop works on the same buffers as the
        // neighbouring steps and keeps them alive.
        steps_.push_back({{}, {}, [src, dst, in, out, rows, cols] {
                            const float* s = static_cast<const float*>(src.get_data_handle());
                            float* d = static_cast<float*>(dst.get_data_handle());
                            for (int64_t c = 0; c < in[0] * in[1]; ++c)
                              for (int64_t yy = 0; yy < out[2]; ++yy) {
                                const auto [y0, fy] = rows[yy];
                                // The upper neighbour is clamped at the edge. With 4 input rows,
                                // position 3.5 blends row 3 with itself and returns its value
                                // unchanged; the columns do the same.
                                const int64_t y1 = std::min(y0 + 1, in[2] - 1);
                                for (int64_t xx = 0; xx < out[3]; ++xx) {
                                  const auto [x0, fx] = cols[xx];
                                  const int64_t x1 = std::min(x0 + 1, in[3] - 1);
                                  // Batch and channel are folded into c, which is valid because
                                  // both buffers are plain N, C, H, W without padding.
                                  const float* p0 = s + (c * in[2] + y0) * in[3];
                                  const float* p1 = s + (c * in[2] + y1) * in[3];
                                  const float top = p0[x0] + (p0[x1] - p0[x0]) * fx;
                                  const float bottom = p1[x0] + (p1[x1] - p1[x0]) * fx;
                                  d[(c * out[2] + yy) * out[3] + xx] = top + (bottom - top) * fy;
                                }
                              }
                          }});
        Bind(y, dst);
        return true;
      }
      default:
        std::fprintf(stderr, "operator kind %d has no plain form here\n", o.kind);
        return false;
    }
  }
  // Lets any parameter struct with the three activation fields share the function above. The inner
  // call passes an ActivationParams, for which the non-template overload wins, so this does not
  // recurse.
  template <class P>
  static dnnl::primitive_attr Fused(const P& params) {
    return Fused(op::ActivationParams{params.activationKind, params.constA, params.constB});
  }

  dnnl::engine engine_{dnnl::engine::kind::cpu, 0};
  // Members are initialised in declaration order, so the engine must stay declared ahead of the
  // stream built on it.
  dnnl::stream stream_{engine_};
  std::vector<memory::dims> dims_;
  // The current memory for each read-write operand index, in whatever layout its producer chose.
  // Code that needs the layout asks the memory for its descriptor, since dims_ holds just the
  // logical shape.
  std::map<int32_t, memory> mem_;
  memory input_, nhwcIn_;
  std::vector<Step> steps_;
  std::vector<memory> outputs_;
};

}  // namespace labelbench
