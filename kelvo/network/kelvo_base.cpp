#include "kelvo/network/kelvo_base.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "kelvo/include/blas.h"
#include "kelvo/include/check.h"
#include "kelvo/include/kvo_status.h"
#include "kelvo/layer/activation_layers.h"
#include "kelvo/layer/conv_direct.h"
#include "kelvo/layer/convolution_layer.h"
#include "kelvo/network/layer_base.h"
#include "kelvo/network/model_res.h"
#include "kelvo/network/net_description.h"

namespace kelvo {

template <typename Fn>
int kelvo_base::guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const check_error&) {
    return kLayerConditionFailed;
  } catch (const std::bad_alloc&) {
    return kMemoryPlanFailed;
  }
}

kelvo_base::kelvo_base(int32_t mode) : mode_(mode) {}

kelvo_base::~kelvo_base() {
  layers_.clear();
  layer_memory_.reset();
}

namespace {

int plan_fail(const char* why) {
  std::printf("kelvo: blob memory cannot be planned: %s\n", why);
  return kMemoryPlanFailed;
}

}  // namespace

int kelvo_base::init(net_description* desc, model_res* res) {
  if (!desc || !res) return kNullArgument;
  if (mode_ != 1) return kUnsupportedMode;
  ensure_single_thread_blas();
  net_description_ = desc;
  input_index_ = 0;
  const size_t nblobs = desc->blob_names.size();
  blobs_.assign(nblobs, kvo_blob<float>());
  for (size_t k = 0; k < nblobs; ++k) {
    if (k == 0) {
      blobs_[0] = desc->head.input;
    } else {
      blobs_[k].blob_name_ = desc->blob_names[k];
    }
  }
  blob_buffer_.assign(nblobs, nullptr);
  const int32_t count = desc->head.layer_count;
  if (count < 0 || count > static_cast<int32_t>(desc->layers.size())) return kInvalidDescription;

  for (int32_t k = 0; k < count; ++k) {
    const kvo_layer_info& info = *desc->layers[static_cast<size_t>(k)];
    std::unique_ptr<layer_base> layer = create_layer(info.type);
    if (!layer) return kNoLayerClass;
    layer->layer_index_ = k;
    layer->layer_name_ = info.layer_name;
    layer->net_description_ = desc;
    for (int32_t id : info.input_blobs) {
      if (id < 0 || static_cast<size_t>(id) >= nblobs) return plan_fail("blob id out of range");
      layer->input_nodes_.push_back(&blobs_[static_cast<size_t>(id)]);
    }
    for (int32_t id : info.output_blobs) {
      if (id < 0 || static_cast<size_t>(id) >= nblobs) return plan_fail("blob id out of range");
      layer->output_nodes_.push_back(&blobs_[static_cast<size_t>(id)]);
    }
    layer->layer_param_ = info.param.get();
    layer->model_res_ = res;
    layer->mode_ = mode_;
    // The inputs are checked before the layer looks at them: a blob no earlier layer wrote has no shape.
    for (kvo_blob<float>* in : layer->input_nodes_)
      if (in != &blobs_[0] && !blob_buffer_[static_cast<size_t>(in - blobs_.data())])
        return plan_fail("every input is written by an earlier layer");
    if (k == 0 && (layer->input_nodes_.empty() || layer->input_nodes_[0] != &blobs_[0]))
      return plan_fail("the first layer reads the network input");
    int r = guarded([&] { return layer->init(); });
    if (r != kOk) return r;
    r = plan_layer(k, layer.get(), info.type);
    if (r != kOk) return r;
    layers_.push_back(std::move(layer));
  }
  model_res_ = res;
  if (!blob_memory_.AllocateAll(mode_)) return plan_fail("out of memory");
  for (size_t k = 0; k < nblobs; ++k)
    if (blob_buffer_[k]) blobs_[k].data_ = blob_buffer_[k]->memory_;
  find_prelu_pairs();
  return guarded([&] { return setup_layer_memory(); });
}

void kelvo_base::find_prelu_pairs() {
  prelu_pair_.assign(layers_.size(), 0);
  auto id_of = [&](const kvo_blob<float>* b) { return static_cast<size_t>(b - blobs_.data()); };
  for (size_t k = 0; k + 1 < layers_.size(); ++k) {
    if (net_description_->layers[k]->type != 1 || net_description_->layers[k + 1]->type != 35) continue;
    const layer_base* conv = layers_[k].get();
    const layer_base* act = layers_[k + 1].get();
    if (conv->output_nodes_.size() != 1 || act->input_nodes_.size() != 1 || act->output_nodes_.size() != 1 ||
        act->input_nodes_[0] != conv->output_nodes_[0])
      continue;
    const BlobMemory* bm = blob_buffer_[id_of(conv->output_nodes_[0])];
    if (bm && bm == blob_buffer_[id_of(act->output_nodes_[0])]) prelu_pair_[k] = 1;
  }
}

int kelvo_base::forward_at(size_t i, bool fuse, size_t* ran) {
  *ran = 1;
  if (fuse && i < prelu_pair_.size() && prelu_pair_[i]) {
    auto* conv = static_cast<conv_layer*>(layers_[i].get());
    const auto* act = static_cast<const prelu_layer*>(layers_[i + 1].get());
    if (const float* slopes = act->applied_slopes()) {
      direct_conv_prelu prelu;
      prelu.slopes = slopes;
      prelu.shared = act->slope_shared();
      int r = kOk;
      bool fused = false;
      if (const int g = guarded([&] { fused = conv->forward_with_prelu(prelu, &r); return kOk; }); g != kOk) return g;
      if (fused) {
        *ran = 2;
        return r;
      }
    }
  }
  return guarded([&] { return layers_[i]->forward(); });
}

int kelvo_base::plan_layer(int32_t k, layer_base* layer, int32_t type) {
  auto id_of = [&](const kvo_blob<float>* b) { return static_cast<size_t>(b - blobs_.data()); };
  const int32_t count = net_description_->head.layer_count;
  auto later_uses = [&](size_t id, int32_t from) {
    int32_t uses = 0;
    for (int32_t j = from; j < count; ++j)
      for (int32_t in : net_description_->layers[static_cast<size_t>(j)]->input_blobs)
        if (static_cast<size_t>(in) == id) ++uses;
    return std::max(uses, 1);
  };
  std::vector<kvo_blob<float>*>& ins = layer->input_nodes_;
  std::vector<kvo_blob<float>*>& outs = layer->output_nodes_;

  if (k == 0) {
    const int64_t c0 = blobs_[0].count64();
    if (c0 <= 0 || c0 > kMaxBlobElements) return plan_fail("network input shape");
    // Every reader of the network input counts, not just the first layer, so a copied input outlives them all.
    BlobMemory* bm = blob_memory_.GetBlobMemory(mode_, blobs_[0].channel(), later_uses(0, 0));
    bm->size_ = std::max(bm->size_, c0);
    blob_buffer_[0] = bm;
  }

  bool shared_first = false;
  for (kvo_blob<float>* o : outs) {
    const size_t id = id_of(o);
    if (id == 0) return plan_fail("no layer writes the network input");
    const int64_t c = o->count64();
    if (c <= 0 || c > kMaxBlobElements) return plan_fail("an output without elements");
    BlobMemory* existing = blob_buffer_[id];
    if (existing && existing->use_count_ > 0) {
      // The same name written again (in place): the buffer must hold the larger of the two shapes.
      existing->size_ = std::max(existing->size_, c);
      continue;
    }
    const int32_t uses = later_uses(id, k + 1);
    if (existing) {
      // Its readers have all run and the buffer may already serve another blob: take a fresh one.
      BlobMemory* bm = blob_memory_.GetBlobMemory(mode_, o->channel(), uses);
      bm->size_ = std::max({bm->size_, existing->size_, c});
      blob_buffer_[id] = bm;
      continue;
    }
    if (k > 0 && !shared_first && !ins.empty() && is_inplace_layer_type(type)) {
      kvo_blob<float>* in0 = ins[0];
      BlobMemory* bm0 = blob_buffer_[id_of(in0)];
      const auto own_reads = static_cast<int32_t>(std::count(ins.begin(), ins.end(), in0));
      // Only the input's last reader may take its buffer over; the buffer then lives for the output's readers.
      if (bm0 && bm0->use_count_ == own_reads && in0->count64() == c) {
        bm0->use_count_ = uses + own_reads;
        blob_buffer_[id] = bm0;
        shared_first = true;
        continue;
      }
    }
    BlobMemory* bm = blob_memory_.GetBlobMemory(mode_, o->channel(), uses);
    bm->size_ = std::max(bm->size_, c);
    blob_buffer_[id] = bm;
  }

  for (kvo_blob<float>* in : ins) {
    BlobMemory* bm = blob_buffer_[id_of(in)];
    if (!bm) return plan_fail("an input without a buffer");
    if (bm->use_count_ <= 0) return plan_fail("buffer use count above 0");
    if (--bm->use_count_ == 0) blob_memory_.RefundBlobMemory(bm);
  }
  return kOk;
}

int kelvo_base::setup_layer_memory() {
  layer_memory_need need;
  for (auto& layer : layers_) {
    layer_memory_need n;
    layer->memory_need(n);
    need.scratch = std::max(need.scratch, n.scratch);
    need.ones = std::max(need.ones, n.ones);
    need.zeros = std::max(need.zeros, n.zeros);
  }
  layer_memory_.reset(new LayerMemoryBuffer<float>(need));
  planned_need_ = need;
  for (auto& layer : layers_) layer->set_memory_buffer(layer_memory_);
  return kOk;
}

int kelvo_base::set_input(const kvo_blob<float>* input) {
  if (!input || blobs_.empty() || !input->data_) return kNullArgument;
  kvo_blob<float>& r = blobs_[static_cast<size_t>(input_index_)];
  if (!input->same_shape(r)) return kInputMismatch;
  const int64_t plane = int64_t{r.height()} * r.width();
  if (input->channel_step_in_bytes_ > 0 && input->channel_step_in_bytes_ != plane * 4) {
    // A stepped input is copied to dense order into the input's own planned buffer.
    BlobMemory* bm = blob_buffer_.empty() ? nullptr : blob_buffer_[0];
    if (!bm || !bm->memory_ || input->channel_step_in_bytes_ < plane * 4) return kInputMismatch;
    const int64_t planes = int64_t{r.num()} * r.channel();
    for (int64_t p = 0; p < planes; ++p)
      std::memcpy(bm->memory_ + p * plane,
                  reinterpret_cast<const unsigned char*>(input->data_) + p * input->channel_step_in_bytes_,
                  static_cast<size_t>(plane) * 4);
    r.data_ = bm->memory_;
  } else {
    r.data_ = input->data_;
  }
  r.channel_step_in_bytes_ = -1;
  return kOk;
}

int kelvo_base::reshape(net_description*, const kvo_blob<float>* shape) {
  if (!shape) return kNullArgument;
  if (layers_.empty()) return kOk;
  layer_base* first = layers_[0].get();
  if (first->input_nodes_.size() != 1) return kInputMismatch;
  kvo_blob<float>* in = first->input_nodes_[0];
  if (shape->num() != in->num() || shape->channel() != in->channel() || shape->height() <= 0 ||
      shape->width() <= 0)
    return kInputMismatch;

  std::vector<std::array<int32_t, 4>> saved(blobs_.size());
  for (size_t i = 0; i < blobs_.size(); ++i) std::copy(blobs_[i].shape_, blobs_[i].shape_ + 4, saved[i].begin());
  auto restore = [&] {
    for (size_t i = 0; i < blobs_.size(); ++i) std::copy(saved[i].begin(), saved[i].end(), blobs_[i].shape_);
    for (auto& layer : layers_) guarded([&] { return layer->reshape(); });  // the old shapes were valid
  };

  in->shape_[2] = shape->height();
  in->shape_[3] = shape->width();
  for (auto& layer : layers_) {
    const int r = guarded([&] { return layer->reshape(); });
    if (r != kOk) {
      restore();
      return r;
    }
  }
  bool fits = true;
  for (size_t i = 0; i < blobs_.size() && fits; ++i)
    if (blob_buffer_[i] && (blobs_[i].count64() < 0 || blobs_[i].count64() > blob_buffer_[i]->size_)) fits = false;
  for (auto& layer : layers_) {
    layer_memory_need n;
    layer->memory_need(n);
    if (n.scratch > planned_need_.scratch || n.ones > planned_need_.ones || n.zeros > planned_need_.zeros)
      fits = false;
  }
  if (!fits) {
    std::printf("kelvo: reshape to %dx%d outgrows the buffers planned at init\n", shape->height(), shape->width());
    restore();
    return kReshapeBeyondPlan;
  }
  return kOk;
}

int kelvo_base::layer_outputs(int32_t index, std::vector<kvo_blob<float>*>* out) {
  if (index < 0 || static_cast<size_t>(index) >= layers_.size()) return kFail;
  if (!out) return kNullArgument;
  *out = layers_[static_cast<size_t>(index)]->output_nodes_;
  return kOk;
}

int kelvo_base::release() {
  for (auto& layer : layers_) layer->uninit();
  layers_.clear();
  blobs_.clear();
  blob_buffer_.clear();
  return kOk;
}

int kelvo_base::run_extra_pass() {
  for (auto& layer : layers_) {
    const int r = guarded([&] { return layer->extra_pass(); });
    if (r != kOk) return r;
  }
  return kOk;
}

int kelvo_base::forward_all() {
  for (size_t i = 0, ran = 1; i < layers_.size(); i += ran) {
    const int r = forward_at(i, true, &ran);
    if (r != kOk) return r;
  }
  return kOk;
}

int kelvo_base::forward_mode2() {
  for (auto& layer : layers_) {
    const int r = guarded([&] { return layer->forward_mode2(); });
    if (r != kOk) return r;
  }
  return kOk;
}

int kelvo_base::forward(const std::vector<int32_t>& indices, shared_blob_lists* out) {
  if (indices.empty()) return kOk;
  if (!out) return kNullArgument;
  if (!out->empty()) return kFail;
  out->resize(indices.size());
  size_t served = 0;
  auto wanted = [&](size_t i) { return std::find(indices.begin(), indices.end(), static_cast<int32_t>(i)); };
  for (size_t i = 0, ran = 1, left = 0; i < layers_.size() && served < indices.size(); ++i) {
    if (left == 0) {
      // A convolution whose own output is asked for stores it without the PReLU.
      const int r = forward_at(i, wanted(i) == indices.end(), &ran);
      if (r != kOk) return r;
      left = ran;
    }
    --left;
    layer_base* layer = layers_[i].get();
    auto pos = wanted(i);
    if (pos == indices.end()) continue;
    auto& list = (*out)[static_cast<size_t>(pos - indices.begin())];
    for (kvo_blob<float>* b : layer->output_nodes_) {
      shared_ptr<SharedBlob<float>> sb(new SharedBlob<float>(b->num(), b->channel(), b->height(), b->width()));
      const int64_t n = sb->count();
      if (n > 0 && b->data_) {
        if (b->channel_step_in_bytes_ > 0) {
          const int64_t plane = int64_t{b->height()} * b->width();
          const int64_t planes = int64_t{b->num()} * b->channel();
          for (int64_t p = 0; p < planes; ++p)
            std::memcpy(sb->data.get() + p * plane,
                        reinterpret_cast<const unsigned char*>(b->data_) + p * b->channel_step_in_bytes_,
                        static_cast<size_t>(plane) * 4);
        } else {
          std::memcpy(sb->data.get(), b->data_, static_cast<size_t>(n) * 4);
        }
      }
      list.push_back(std::move(sb));
    }
    ++served;
  }
  return kOk;
}

layer_param* kelvo_base::get_layer_param(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= layers_.size()) return nullptr;
  return layers_[static_cast<size_t>(index)]->layer_param_;
}

layer_res* kelvo_base::get_layer_data(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= layers_.size()) return nullptr;
  return layers_[static_cast<size_t>(index)]->layer_data();
}

}  // namespace kelvo
