/*
 * Loads an enciphered network description and its weights into a controller with one instance,
 * then runs matrices through it. A matrix passes through the subclass's convertInputMat into a
 * float buffer owned here, through a reshape and a forward of the instance, and back through
 * convertOutputBlob. The layer getters read the same controller and instance, which is how the GPU
 * builder reaches parameters and weights.
 */
#include "kelvo/gpu/KelvoCPU.h"

#include <filesystem>
#include <mutex>
#include <opencv2/core/mat.hpp>

#include "kelvo/codec/model_codec.h"

namespace kelvo {

namespace {
std::mutex g_key_mutex;  // guards g_key
ModelKey g_key = kProjectModelKey;
}  // namespace

void KelvoCPU::setDescriptionKey(const ModelKey& key) {
  std::lock_guard<std::mutex> lock(g_key_mutex);
  g_key = key;
}

// Returns a copy made under the lock, so a load deciphers its file without holding the mutex.
ModelKey KelvoCPU::descriptionKey() {
  std::lock_guard<std::mutex> lock(g_key_mutex);
  return g_key;
}

KelvoCPU::~KelvoCPU() {
  if (net_) {
    // A load that stopped before create_inst_into leaves a handle without an instance.
    if (instance_) destroy_inst(net_, instance_);
    delete_ctrl(net_);
    delete net_;
  }
}

bool KelvoCPU::initWithProto(const std::string& proto, const std::string& model) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(proto, ec) || !std::filesystem::is_regular_file(model, ec)) {
    kelvo_log("proto file or model file not exist");
    return false;
  }
  protoFile_ = proto;
  modelFile_ = model;
  net_ = new kelvo();
  new_ctrl(net_);
  std::string text;
  const ModelKey key = descriptionKey();
  if (decodeFile(proto, text, key.data()) != 0) {
    kelvo_log("decodeFile error");
    return false;
  }
  text.push_back('\0');  // the deciphered text need not end in a zero byte
  if (init_ctrl_from_file(net_, text.c_str(), model.c_str()) != kOk) {
    kelvo_log("net_ init error");
    return false;
  }
  if (create_inst_into(net_, &instance_) != kOk) {
    kelvo_log("net_ create_inst error");
    return false;
  }
  return true;
}

NSErrorPtr KelvoCPU::forwordWithInputMat(const cv::Mat* input, cv::Mat* output) {
  if (!input || !output) return kelvo_error(3, "null matrix");
  // Widened to 64 bits before multiplying, so large matrices do not overflow; 1080 rows x 1920
  // columns x 3 channels need 6220800 floats.
  const int64_t c = int64_t{input->rows} * input->cols * input->channels();
  // The buffer only grows: a smaller matrix reuses it, and a first matrix that is empty still gets
  // one float, so the blob has a real pointer.
  if (!inputData_ || inputCapacity_ < c) {
    inputData_.reset(new float[static_cast<size_t>(std::max<int64_t>(c, 1))]);
    inputCapacity_ = c;
  }
  // Set on every call, because the converter gets the blob by pointer and may have changed this
  // field last time.
  inputBlob_.data_ = inputData_.get();
  convertInputMat(input, &inputBlob_);
  // The conversion must stay within the buffer it was given.
  if (inputBlob_.count64() > inputCapacity_ || inputBlob_.data_ != inputData_.get())
    return kelvo_error(3, "input conversion outgrew its buffer");
  kvo_blob<float> out;
  if (NSErrorPtr err = forwordWithInputBlob(&inputBlob_, &out)) return err;
  // Reached only after a successful run, so a failure assigns neither outputBlob_ nor the caller's
  // matrix.
  outputBlob_ = out;
  convertOutputBlob(&outputBlob_, output);
  return std::nullopt;
}

NSErrorPtr KelvoCPU::forwordWithInputBlob(kvo_blob<float>* input, kvo_blob<float>* output) {
  if (!net_ || !instance_) return kelvo_error(3, "network not loaded");
  // Done for every input, so the shape may change from one call to the next.
  int32_t r = reshape_inst_dims(net_, instance_, input->num(), input->channel(), input->height(), input->width());
  if (r != kOk) {
    kelvo_log("reshape instance failed. error code = 0x%x.", static_cast<unsigned>(r));
    platform::Error e(kKelvoErrorDomain, 3, "reshape instance failed");
    // The code is stored as decimal text, while the log line prints it in hexadecimal.
    e.userInfo["code"] = std::to_string(r);
    return e;
  }
  r = forward_inst_plain(net_, instance_, input, output);
  if (r != kOk) {
    kelvo_log("forward instance failed. error code = 0x%x.", static_cast<unsigned>(r));
    platform::Error e(kKelvoErrorDomain, 3, "forward instance failed");
    e.userInfo["code"] = std::to_string(r);
    return e;
  }
  return std::nullopt;
}

kvo_net_param KelvoCPU::getNetParam() const { return net_ ? ctrl_net_param(ctrl_of(net_)) : kvo_net_param(); }

int32_t KelvoCPU::getLayerCount() const {
  return net_ ? static_cast<int32_t>(ctrl_layer_count(ctrl_of(net_))) : 0;
}

const kvo_layer_info* KelvoCPU::getLayerInfo(int32_t index) const {
  return net_ ? ctrl_layer_info(ctrl_of(net_), index) : nullptr;
}

const layer_param* KelvoCPU::getLayerParam(int32_t index) const {
  return net_ ? inst_layer_param(ctrl_of(net_), instance_, index) : nullptr;
}

const layer_res* KelvoCPU::getLayerData(int32_t index) const {
  return net_ ? inst_layer_data(ctrl_of(net_), instance_, index) : nullptr;
}

}  // namespace kelvo
