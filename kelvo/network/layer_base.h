#pragma once
// The base class of every CPU layer of a kelvo network. The network fills the members, then calls init once,
// memory_need and set_memory_buffer once, reshape on every network reshape and forward on every run. A layer, its
// blobs and its work buffers belong to one network instance and are used on that instance's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/include/kvo_status.h"
#include "kelvo/include/kvoblob.h"
#include "kelvo/include/shared_ptr.h"
#include "kelvo/memory_manager/layer_memory_buffer.h"
#include "kelvo/network/layer_param.h"

namespace kelvo {

class model_res;
class net_description;
class layer_res;

class layer_base : public kvo_i {
 public:
  layer_base() = default;
  layer_base(const layer_base&) = delete;
  layer_base& operator=(const layer_base&) = delete;
  ~layer_base() override = default;

  // Checks inputs and parameters, finds the weights and sets every output at the largest shape it will have for
  // the declared input shape. 0 or a code.
  virtual int init() { return kOk; }
  // Recomputes the output shapes from the current input shapes; storage stays as planned.
  virtual int reshape() = 0;
  // Computes the outputs from the inputs; 0 or a code. A thrown check_error or bad_alloc is turned into a code by
  // the network; a layer throws nothing else.
  virtual int forward() { return kOk; }
  // The forward of a mode-2 network (the control functions build none today); most layers do nothing there.
  virtual int forward_mode2() { return kOk; }
  // A pass run only on the caller's request (run_inst_extra_pass); most layers do nothing there.
  virtual int extra_pass() { return kOk; }
  // Releases what init took; called once when the network is torn down.
  virtual int uninit() { return kOk; }
  // The weight record the layer found at init (owned by the controller's store), or null.
  virtual layer_res* layer_data() { return nullptr; }
  // Adds the byte sizes of the shared work buffers this layer needs (the record is zero on entry).
  virtual void memory_need(layer_memory_need& need) { (void)need; }
  // Hands over the network's shared work buffers, sized for the largest need; a layer may keep the raw pointers.
  virtual void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) { (void)buffer; }

  int32_t layer_index_ = 0;
  std::string layer_name_;
  layer_param* layer_param_ = nullptr;  // owned by the net description
  model_res* model_res_ = nullptr;      // the controller's weight store
  net_description* net_description_ = nullptr;
  // The blobs are owned by the network; an output may share storage with another blob as the memory plan decides.
  std::vector<kvo_blob<float>*> input_nodes_;
  std::vector<kvo_blob<float>*> output_nodes_;
  // The instance's mode, copied from the network before init.
  int32_t mode_ = 1;

 protected:
  // kWrongInputCount unless the input and output counts lie in the given ranges.
  int check_io(size_t min_in, size_t max_in, size_t min_out, size_t max_out) const;
  // Logs a broken condition of this layer and returns kLayerConditionFailed.
  // Safe to call from forward: it only prints.
  int fail(const char* condition) const;
  // Sets `blob` to the shape when every dimension is positive and the count stays within kMaxBlobElements;
  // otherwise kLayerConditionFailed with `blob` untouched.
  int set_output_shape(kvo_blob<float>* blob, int64_t n, int64_t c, int64_t h, int64_t w) const;
  // The weight record under this layer's name converted to T, or null.
  template <typename T>
  T* find_data() const;
};

}  // namespace kelvo

#include "kelvo/network/model_res.h"

namespace kelvo {
template <typename T>
T* layer_base::find_data() const {
  return dynamic_cast<T*>(find_layer_data(model_res_, layer_name_));
}
}  // namespace kelvo

#define KVO_REQUIRE(cond) \
  do {                    \
    if (!(cond)) return fail(#cond); \
  } while (0)
