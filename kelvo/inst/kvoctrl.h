#pragma once
// The control interface through which the face service drives the kelvo engine. A handle holds one controller; a
// controller is loaded once with a net description and a weight stream (shared read-only by all its instances);
// instances are created from it, reshaped for an input size and run.
//
// Calling order: new_ctrl; one successful load; per instance create_inst_into, reshape_inst when the input size
// changes, forward calls, destroy_inst; delete_ctrl once every instance is gone. Creating and destroying instances
// of one controller must be serialised by the caller; distinct instances may run on distinct threads, each used
// by one thread at a time. Nothing here locks.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "kelvo/include/kvo_status.h"
#include "kelvo/include/kvoblob.h"
#include "kelvo/include/shared_ptr.h"
#include "kelvo/memory_manager/layer_memory_buffer.h"
#include "kelvo/network/model_res.h"
#include "kelvo/network/net_description.h"

namespace kelvo {

class kelvo_base;

// One list per requested layer index, holding owned copies of that layer's outputs.
using shared_blob_lists = std::vector<std::vector<shared_ptr<SharedBlob<float>>>>;

// Owns its network (blobs, planned buffers, work buffers); borrows the controller's description and weights,
// which must outlive it. Every call answers 0 or an engine code (include/kvo_status.h); a failed reshape changes
// nothing, a failed forward leaves the output blobs undefined but the instance usable. One thread at a time.
// One running network of a controller, with its own blobs and buffers.
class KelvoInstance : public kvo_i {
 public:
  explicit KelvoInstance(int32_t mode) : mode_(mode) {}
  KelvoInstance(const KelvoInstance&) = delete;
  KelvoInstance& operator=(const KelvoInstance&) = delete;
  ~KelvoInstance() override;

  // Builds the network for the description's declared input shape, replacing any earlier one; kNullArgument for a
  // null argument. Both are borrowed for the instance's lifetime.
  virtual int init(net_description* desc, model_res* res);
  // Re-derives every blob shape for the input shape; kReshapeBeyondPlan when the planned buffers are too small.
  virtual int reshape(net_description* desc, const kvo_blob<float>* shape);
  // The output blobs of layer `index` (owned by the instance); kFail for an index out of range.
  virtual int layer_outputs(int32_t index, std::vector<kvo_blob<float>*>* out);
  // Attaches the input, runs every layer and copies the network's last blob record into `output` (its data
  // stays the instance's, valid until the next forward, reshape or destruction).
  virtual int forward(const kvo_blob<float>* input, kvo_blob<float>* output);
  // Runs the layers up to the last requested index only and fills `out` (which must come in empty, else kFail)
  // with copies of the requested layers' outputs, in the order of `indices`. The copies are the caller's.
  virtual int forward_extract(const kvo_blob<float>* input, const std::vector<int32_t>& indices,
                              shared_blob_lists* out);
  virtual int run_extra_pass();
  // Tears the network down; later calls answer kFail until init runs again. Always 0.
  virtual int release_net();
  // Borrowed from the controller's description / weight store; null for an index out of range or no network.
  virtual layer_param* get_layer_param(int32_t index);
  virtual layer_res* get_layer_data(int32_t index);

  // Null before init and after release_net.
  kelvo_base* net() { return net_; }
  int32_t mode() const { return mode_; }

 private:
  kelvo_base* net_ = nullptr;  // owned
  int32_t mode_;
};

// Owns the parsed description and the weight store that all its instances read. Read-only once loaded, so
// instances on several threads may share it; creating and destroying instances changes instance_count_ and must be
// serialised by the caller. Must outlive every instance made from it (delete_ctrl does not check).
class kvo_ctrl : public kvo_i {
 public:
  kvo_ctrl() = default;
  kvo_ctrl(const kvo_ctrl&) = delete;
  kvo_ctrl& operator=(const kvo_ctrl&) = delete;
  ~kvo_ctrl() override = default;

  // A new instance of `mode`, initialised, and the count raised; on an init failure the instance is destroyed,
  // the count restored and the code returned in `result` (null comes back).
  KelvoInstance* create_inst(int32_t mode, int32_t* result);
  // Deletes the instance (when not null) and lowers the count.
  void destroy_inst(KelvoInstance* inst);

  // Public for the control functions below; callers go through them rather than these fields.
  bool loaded_ = false;
  int32_t instance_count_ = 0;
  net_description net_description_;
  model_res model_res_;
};

// The handle the caller keeps.
struct kelvo {
  kvo_ctrl* ctrl = nullptr;
};

// Gives the handle a new, unloaded controller (a controller it held before is not freed); a null handle is ignored.
void new_ctrl(kelvo* handle);
// Frees the controller and clears the handle; a null handle is ignored.
void delete_ctrl(kelvo* handle);
void delete_ctrl_handle(kelvo* handle);  // second entry point, same behaviour

// Loading: 0 at once when already loaded; else the parser's code (4098), the weight reader's code (-1, 16385,
// 16387, 24581), or 0 once loaded. A failed load leaves the controller empty and not loaded.
int32_t init_ctrl_from_memory(kelvo* handle, const char* description, const void* weights, size_t size);
int32_t init_ctrl(kelvo* handle, const char* description, std::istream& weights);
int32_t init_ctrl_from_file(kelvo* handle, const char* description, const char* weight_path);
int32_t init_ctrl_with_string(kelvo* handle, const char* description, const std::string& weight_path);

// -1 when `inst` is null or the controller is not loaded; otherwise a new mode-1 instance into *inst and 0, or the
// instance's init failure (then *inst is untouched).
int32_t create_inst_into(kelvo* handle, KelvoInstance** inst);
// As create_inst_into with `mode`; only mode 1 is built (others: kUnsupportedMode).
int32_t create_inst(kelvo* handle, KelvoInstance** inst, int32_t mode);
// kNullArgument for a null instance; otherwise as KelvoInstance::reshape.
int32_t reshape_inst(kelvo* handle, KelvoInstance* inst, const kvo_blob<float>* shape);
int32_t reshape_inst_dims(kelvo* handle, KelvoInstance* inst, int32_t num, int32_t channel, int32_t height,
                          int32_t width);
// The forward calls answer kFail for a null instance or an unloaded controller; otherwise as the instance's.
int32_t forward_inst_plain(kelvo* handle, KelvoInstance* inst, const kvo_blob<float>* input,
                           kvo_blob<float>* output);
int32_t forward_inst_plain2(kelvo* handle, KelvoInstance* inst, const kvo_blob<float>* input,
                            kvo_blob<float>* output);  // second entry point, same behaviour
int32_t forward_inst(kelvo* handle, KelvoInstance* inst, const kvo_blob<float>* input,
                     const std::vector<int32_t>& indices, shared_blob_lists* out);
// As forward_inst with the input already attached.
int32_t extract_inst(kelvo* handle, KelvoInstance* inst, const std::vector<int32_t>& indices,
                     shared_blob_lists* out);
// Runs every layer and returns the last blob (owned by the instance), or null without a network. A layer's
// failure is not reported: use forward_inst_plain when it matters.
kvo_blob<float>* forward_inst_all(kelvo* handle, KelvoInstance* inst);
int32_t run_inst_extra_pass(kelvo* handle, KelvoInstance* inst);
int32_t inst_layer_outputs(kelvo* handle, KelvoInstance* inst, int32_t index, std::vector<kvo_blob<float>*>* out);
// The instance's input blob (owned by it), or null.
kvo_blob<float>* inst_input_blob(kelvo* handle, KelvoInstance* inst);
// Destroys the instance through its controller; kFail (the instance untouched) when the controller is not loaded.
int32_t destroy_inst(kelvo* handle, KelvoInstance* inst);
int32_t destroy_inst_checked(kelvo* handle, KelvoInstance* inst);

kvo_ctrl* ctrl_of(kelvo* handle);
kvo_net_param ctrl_net_param(const kvo_ctrl* ctrl);
unsigned ctrl_layer_count(const kvo_ctrl* ctrl);
// The controller's own record, or null for an index out of range.
const kvo_layer_info* ctrl_layer_info(const kvo_ctrl* ctrl, int32_t index);
layer_param* inst_layer_param(const kvo_ctrl* ctrl, KelvoInstance* inst, int32_t index);
layer_res* inst_layer_data(const kvo_ctrl* ctrl, KelvoInstance* inst, int32_t index);

}  // namespace kelvo
