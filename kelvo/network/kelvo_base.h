#pragma once
// One executable network: creates the layers of a parsed description, connects them through blob records, plans
// blob storage so buffers are reused once their last reader has run, shares one set of work buffers among the
// layers, and reshapes and runs them in description order. Each instance of the control interface owns one; the
// description and weights belong to the controller. Used by one thread at a time; takes no locks.
//
// Life cycle: created with its mode -> init (once) -> any number of set_input / reshape / forward -> release ->
// destroyed. After a failed init only release and destruction are allowed.
#include <cstdint>
#include <memory>
#include <vector>

#include "kelvo/include/kvoblob.h"
#include "kelvo/include/shared_ptr.h"
#include "kelvo/memory_manager/blob_memory_manager.h"
#include "kelvo/memory_manager/layer_memory_buffer.h"
#include "kelvo/network/layer_param.h"

namespace kelvo {

class layer_base;
class layer_res;
class model_res;
class net_description;

using shared_blob_lists = std::vector<std::vector<shared_ptr<SharedBlob<float>>>>;

// The layer class of a type number, or null for a number without one.
std::unique_ptr<layer_base> create_layer(int32_t type);
// Whether `type` may write its output into its first input's buffer.
bool is_inplace_layer_type(int32_t type);

class kelvo_base : public kvo_i {
 public:
  explicit kelvo_base(int32_t mode);
  kelvo_base(const kelvo_base&) = delete;
  kelvo_base& operator=(const kelvo_base&) = delete;
  ~kelvo_base() override;

  // Builds the layers and plans and allocates all storage. 0; kNullArgument; kUnsupportedMode (only mode 1 is
  // built); kNoLayerClass; kMemoryPlanFailed; or the first failing layer's code.
  virtual int init(net_description* desc, model_res* res);
  // Gives the network input the height and width of `shape` and reshapes every layer. A shape of another num or
  // channel (kInputMismatch), or one whose blobs or work buffers would outgrow what init planned
  // (kReshapeBeyondPlan), is refused and nothing changes.
  virtual int reshape(net_description* desc, const kvo_blob<float>* shape);
  // Copies the output blob pointers of layer `index` into `out`: 0, or -1 for an index out of range.
  virtual int layer_outputs(int32_t index, std::vector<kvo_blob<float>*>* out);
  // uninit and deletes every layer; the planned buffers stay until destruction.
  virtual int release();
  virtual int run_extra_pass();
  // Runs every layer; the first non-zero result is returned.
  virtual int forward_all();
  // Runs the layers up to the last requested index and copies the outputs of the requested layers into `out`
  // (which must be empty): one list per index, one dense SharedBlob per output.
  virtual int forward(const std::vector<int32_t>& indices, shared_blob_lists* out);

  // Attaches the caller's input to the network input (no copy; the data must stay valid and unchanged until the
  // forward has returned). kNullArgument for a null input, null data or no blobs; kInputMismatch when the
  // input's shape differs from the network input's (reshape first).
  int set_input(const kvo_blob<float>* input);
  int forward_mode2();

  layer_param* get_layer_param(int32_t index) const;
  layer_res* get_layer_data(int32_t index) const;
  kvo_blob<float>* input_blob() { return blobs_.empty() ? nullptr : &blobs_[0]; }
  kvo_blob<float>* last_blob() { return blobs_.empty() ? nullptr : &blobs_.back(); }
  size_t layer_count() const { return layers_.size(); }
  int32_t mode() const { return mode_; }

 private:
  int plan_layer(int32_t k, layer_base* layer, int32_t type);
  int setup_layer_memory();
  // Marks each convolution whose next layer is a PReLU over its output in the same buffer: the pair's result is
  // the PReLU's either way, so the convolution may apply it as it stores (the PReLU then does not run).
  void find_prelu_pairs();
  // Runs layer i, or layers i and i + 1 as one when they are such a pair and `fuse`; returns how many ran in *ran.
  int forward_at(size_t i, bool fuse, size_t* ran);
  // Runs one layer operation, turning a broken precondition into kLayerConditionFailed.
  template <typename Fn>
  static int guarded(Fn&& fn);

  net_description* net_description_ = nullptr;
  model_res* model_res_ = nullptr;
  std::vector<std::unique_ptr<layer_base>> layers_;
  std::vector<kvo_blob<float>> blobs_;
  int32_t input_index_ = 0;
  BlobMemoryManager blob_memory_;
  shared_ptr<LayerMemoryBuffer<float>> layer_memory_;
  int32_t mode_;
  // Planning state of init, kept so reshape can check against it.
  std::vector<BlobMemory*> blob_buffer_;  // per blob id, null when unplanned
  std::vector<char> prelu_pair_;          // per layer: a convolution followed by a PReLU it may apply
  layer_memory_need planned_need_;
};

}  // namespace kelvo
