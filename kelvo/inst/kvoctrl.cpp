/*
 * Puts a handle-based set of free functions in front of the engine's network: one load fills a
 * controller, and instances then run on the description and weights it holds. The loading
 * functions differ in where the weights come from and share one template, which leaves the
 * controller either loaded or empty. Instance calls check the handle or the instance, then go
 * through KelvoInstance to the network it owns. Load and init failures come back as status codes,
 * running out of memory inside those steps included.
 */
#include "kelvo/inst/kvoctrl.h"

#include <fstream>
#include <new>

#include "kelvo/network/kelvo_base.h"

namespace kelvo {

// Inside a destructor the virtual call resolves to KelvoInstance::release_net, whatever a derived
// class overrides.
KelvoInstance::~KelvoInstance() { release_net(); }

int KelvoInstance::init(net_description* desc, model_res* res) {
  if (!desc || !res) return kNullArgument;
  // Comes after the null check, so a call with a null argument leaves the current network in
  // place.
  release_net();
  // The network is stored in net_ before its init runs, so when that init fails or throws,
  // deleting the instance still tears it down; create_inst counts on this.
  net_ = new kelvo_base(mode_);
  return net_->init(desc, res);
}

int KelvoInstance::reshape(net_description* desc, const kvo_blob<float>* shape) {
  return net_ ? net_->reshape(desc, shape) : kFail;
}

int KelvoInstance::layer_outputs(int32_t index, std::vector<kvo_blob<float>*>* out) {
  return net_ ? net_->layer_outputs(index, out) : kFail;
}

int KelvoInstance::forward(const kvo_blob<float>* input, kvo_blob<float>* output) {
  if (!net_) return kFail;
  if (!output) return kNullArgument;
  int r = net_->set_input(input);
  if (r != kOk) return r;
  // create_inst initialises mode 1 alone, so instances made through the controller take
  // forward_all here.
  r = mode_ == 2 ? net_->forward_mode2() : net_->forward_all();
  // Leaving here on a failure keeps the caller's blob record as it was, since the copy comes last.
  if (r != kOk) return r;
  *output = *net_->last_blob();
  return kOk;
}

int KelvoInstance::forward_extract(const kvo_blob<float>* input, const std::vector<int32_t>& indices,
                                   shared_blob_lists* out) {
  if (!net_) return kFail;
  const int r = net_->set_input(input);
  if (r != kOk) return r;
  return net_->forward(indices, out);
}

int KelvoInstance::run_extra_pass() { return net_ ? net_->run_extra_pass() : kFail; }

// Nulling net_ makes a second call do nothing, which matters because init, the destructor and
// outside callers may all reach this.
int KelvoInstance::release_net() {
  if (net_) {
    net_->release();
    delete net_;
    net_ = nullptr;
  }
  return kOk;
}

layer_param* KelvoInstance::get_layer_param(int32_t index) { return net_ ? net_->get_layer_param(index) : nullptr; }
layer_res* KelvoInstance::get_layer_data(int32_t index) { return net_ ? net_->get_layer_data(index) : nullptr; }

KelvoInstance* kvo_ctrl::create_inst(int32_t mode, int32_t* result) {
  auto* inst = new KelvoInstance(mode);
  // Raised before init and lowered again on failure: a refused mode takes the count from 0 to 1
  // and back to 0.
  ++instance_count_;
  int32_t r;
  try {
    r = mode == 1 ? inst->init(&net_description_, &model_res_) : kUnsupportedMode;
  } catch (const std::bad_alloc&) {
    // An allocation failure inside init becomes an ordinary code, so it takes the same clean-up
    // path below as other failures.
    r = kMemoryPlanFailed;
  }
  if (result) *result = r;
  if (r != kOk) {
    delete inst;
    --instance_count_;
    return nullptr;
  }
  return inst;
}

void kvo_ctrl::destroy_inst(KelvoInstance* inst) {
  delete inst;
  --instance_count_;
}

void new_ctrl(kelvo* handle) {
  if (handle) handle->ctrl = new kvo_ctrl();
}

void delete_ctrl(kelvo* handle) {
  if (!handle) return;
  delete handle->ctrl;
  handle->ctrl = nullptr;
}

void delete_ctrl_handle(kelvo* handle) { delete_ctrl(handle); }

namespace {

// Common body of the loading functions. read_weights receives the model_res to fill and answers a
// status code; it runs at most once, before load returns, so the callers' lambdas may capture
// their arguments by reference.
template <typename ReadWeights>
int32_t load(kelvo* handle, const char* description, ReadWeights&& read_weights) {
  if (!handle || !handle->ctrl) return kFail;
  kvo_ctrl* ctrl = handle->ctrl;
  // Instances borrow the description and weights held here, so a repeated load must not replace
  // them. The new arguments are not even looked at.
  if (ctrl->loaded_) return kOk;
  // Each load starts from empty and a failed one leaves nothing behind, so a retry does not append to it.
  ctrl->net_description_.clear();
  ctrl->model_res_.clear();
  int32_t r;
  try {
    r = parse_net_description(&ctrl->net_description_, description);
    // The weights are read only once the description has parsed, so with a bad description the
    // weight source is never touched and the parser's code is the one returned.
    if (r == kOk) r = read_weights(&ctrl->model_res_);
  } catch (const std::bad_alloc&) {
    // Covers both steps: memory running out while parsing the description is reported under this
    // code as well.
    r = kDamagedWeightStream;
  }
  if (r != kOk) {
    ctrl->net_description_.clear();
    ctrl->model_res_.clear();
    return r;
  }
  // Set last, because usable() takes this flag as proof that both the description and the weights
  // are complete.
  ctrl->loaded_ = true;
  return kOk;
}

bool usable(kelvo* handle) { return handle && handle->ctrl && handle->ctrl->loaded_; }

}  // namespace

int32_t init_ctrl_from_memory(kelvo* handle, const char* description, const void* weights, size_t size) {
  return load(handle, description, [&](model_res* res) { return read_model_stream(res, weights, size); });
}

int32_t init_ctrl(kelvo* handle, const char* description, std::istream& weights) {
  return load(handle, description, [&](model_res* res) { return read_model_stream_from(res, weights); });
}

int32_t init_ctrl_from_file(kelvo* handle, const char* description, const char* weight_path) {
  return load(handle, description, [&](model_res* res) { return read_model_file(res, weight_path); });
}

int32_t init_ctrl_with_string(kelvo* handle, const char* description, const std::string& weight_path) {
  return init_ctrl_from_file(handle, description, weight_path.c_str());
}

int32_t create_inst(kelvo* handle, KelvoInstance** inst, int32_t mode) {
  if (!inst || !usable(handle)) return kFail;
  int32_t r = kOk;
  // The instance comes back through a local pointer, so *inst keeps its old value on failure and r
  // carries the reason.
  KelvoInstance* made = handle->ctrl->create_inst(mode, &r);
  if (!made) return r;
  *inst = made;
  return kOk;
}

int32_t create_inst_into(kelvo* handle, KelvoInstance** inst) { return create_inst(handle, inst, 1); }

int32_t reshape_inst(kelvo* handle, KelvoInstance* inst, const kvo_blob<float>* shape) {
  if (!inst) return kNullArgument;
  return inst->reshape(handle && handle->ctrl ? &handle->ctrl->net_description_ : nullptr, shape);
}

int32_t reshape_inst_dims(kelvo* handle, KelvoInstance* inst, int32_t num, int32_t channel, int32_t height,
                          int32_t width) {
  // Carries dimensions for the length of this call; the network must not keep a pointer to it.
  kvo_blob<float> shape;
  shape.set_shape(num, channel, height, width);
  return reshape_inst(handle, inst, &shape);
}

int32_t forward_inst_plain(kelvo* handle, KelvoInstance* inst, const kvo_blob<float>* input,
                           kvo_blob<float>* output) {
  if (!inst || !usable(handle)) return kFail;
  return inst->forward(input, output);
}

int32_t forward_inst_plain2(kelvo* handle, KelvoInstance* inst, const kvo_blob<float>* input,
                            kvo_blob<float>* output) {
  return forward_inst_plain(handle, inst, input, output);
}

int32_t forward_inst(kelvo* handle, KelvoInstance* inst, const kvo_blob<float>* input,
                     const std::vector<int32_t>& indices, shared_blob_lists* out) {
  if (!inst || !usable(handle)) return kFail;
  return inst->forward_extract(input, indices, out);
}

int32_t extract_inst(kelvo*, KelvoInstance* inst, const std::vector<int32_t>& indices, shared_blob_lists* out) {
  if (!inst || !inst->net()) return kFail;
  // There is no set_input here, so the layers read whatever input the instance was given last.
  return inst->net()->forward(indices, out);
}

kvo_blob<float>* forward_inst_all(kelvo*, KelvoInstance* inst) {
  if (!inst || !inst->net()) return nullptr;
  inst->net()->forward_all();
  return inst->net()->last_blob();
}

int32_t run_inst_extra_pass(kelvo* handle, KelvoInstance* inst) {
  if (!inst || !usable(handle)) return kFail;
  return inst->run_extra_pass();
}

int32_t inst_layer_outputs(kelvo*, KelvoInstance* inst, int32_t index, std::vector<kvo_blob<float>*>* out) {
  if (!inst) return kFail;
  return inst->layer_outputs(index, out);
}

kvo_blob<float>* inst_input_blob(kelvo*, KelvoInstance* inst) {
  return inst && inst->net() ? inst->net()->input_blob() : nullptr;
}

int32_t destroy_inst(kelvo* handle, KelvoInstance* inst) {
  if (!usable(handle)) return kFail;
  handle->ctrl->destroy_inst(inst);
  return kOk;
}

int32_t destroy_inst_checked(kelvo* handle, KelvoInstance* inst) { return destroy_inst(handle, inst); }

kvo_ctrl* ctrl_of(kelvo* handle) { return handle ? handle->ctrl : nullptr; }

kvo_net_param ctrl_net_param(const kvo_ctrl* ctrl) { return ctrl ? ctrl->net_description_.head : kvo_net_param(); }

unsigned ctrl_layer_count(const kvo_ctrl* ctrl) {
  return ctrl ? static_cast<unsigned>(ctrl->net_description_.layers.size()) : 0;
}

const kvo_layer_info* ctrl_layer_info(const kvo_ctrl* ctrl, int32_t index) {
  // With one layer, index 0 answers its record, while 1 and -1 give null. The sign is tested
  // before the conversion to size_t, where a negative index would turn into a huge one.
  if (!ctrl || index < 0 || static_cast<size_t>(index) >= ctrl->net_description_.layers.size()) return nullptr;
  return ctrl->net_description_.layers[static_cast<size_t>(index)].get();
}

layer_param* inst_layer_param(const kvo_ctrl*, KelvoInstance* inst, int32_t index) {
  return inst ? inst->get_layer_param(index) : nullptr;
}

layer_res* inst_layer_data(const kvo_ctrl*, KelvoInstance* inst, int32_t index) {
  return inst ? inst->get_layer_data(index) : nullptr;
}

}  // namespace kelvo
