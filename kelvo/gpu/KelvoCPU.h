#pragma once
// One loaded network behind an object interface for image-processing clients: a handle with its controller and
// one mode-1 instance, run on OpenCV matrices. Abstract: a client subclass converts matrices to and from blobs.
// Used from one thread at a time.
#include <memory>
#include <string>

#include "kelvo/codec/model_key.h"
#include "kelvo/gpu/CNNTypes.h"
#include "kelvo/inst/kvoctrl.h"

namespace cv {
class Mat;
}

namespace kelvo {

// Owns its handle, controller and instance; the destructor destroys the instance before the controller. A failed
// initWithProto leaves the object without a network: the forwards then answer an error and touch no output.
class KelvoCPU {
 public:
  KelvoCPU() = default;
  KelvoCPU(const KelvoCPU&) = delete;
  KelvoCPU& operator=(const KelvoCPU&) = delete;
  virtual ~KelvoCPU();

  // The key the description files are deciphered with; a process-wide setting, the project's model key unless
  // changed. Set it before creating networks.
  static void setDescriptionKey(const ModelKey& key);
  static ModelKey descriptionKey();

  // Loads the enciphered description at `proto` and the plain weight stream at `model` and creates the instance.
  // False (with a log line) when a file is missing, the description cannot be read, the controller does not load
  // or no instance can be made.
  bool initWithProto(const std::string& proto, const std::string& model);

  // Must set the blob's shape and fill its data (which holds at least rows x cols x channels floats).
  virtual void convertInputMat(const cv::Mat* input, kvo_blob<float>* blob) = 0;
  // Makes the output matrix from the output blob.
  virtual void convertOutputBlob(const kvo_blob<float>* blob, cv::Mat* output) = 0;

  // Converts, reshapes the instance to the input's shape, runs it and converts back. An error of code 3 with the
  // engine's code under "code" when the reshape or the forward fails.
  NSErrorPtr forwordWithInputMat(const cv::Mat* input, cv::Mat* output);
  NSErrorPtr forwordWithInputBlob(kvo_blob<float>* input, kvo_blob<float>* output);

  kvo_net_param getNetParam() const;
  int32_t getLayerCount() const;
  const kvo_layer_info* getLayerInfo(int32_t index) const;
  const layer_param* getLayerParam(int32_t index) const;
  const layer_res* getLayerData(int32_t index) const;
  kvo_blob<float>* getInputBlob() { return &inputBlob_; }
  kvo_blob<float>* getOutputBlob() { return &outputBlob_; }
  const std::string& protoFile() const { return protoFile_; }
  const std::string& modelFile() const { return modelFile_; }

 private:
  kelvo* net_ = nullptr;
  KelvoInstance* instance_ = nullptr;
  kvo_blob<float> inputBlob_;
  kvo_blob<float> outputBlob_;
  std::unique_ptr<float[]> inputData_;
  int64_t inputCapacity_ = 0;
  std::string protoFile_, modelFile_;
};

}  // namespace kelvo
