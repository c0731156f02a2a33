#pragma once
// Helpers of the kelvo tests: weight streams written by the engine's own writer, a loaded network behind the
// control functions, and plain loops that compute what the layers compute.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kelvo/inst/kvoctrl.h"
#include "kelvo/network/model_res.h"

namespace kelvo::test {

std::vector<float> random_floats(size_t n, uint32_t seed, float lo = -1.0f, float hi = 1.0f);

// Builds weight records in a model_res and serialises them with write_model_stream_to.
class WeightsBuilder {
 public:
  WeightsBuilder& conv(const std::string& layer, const std::vector<float>& w, const std::vector<float>* bias);
  WeightsBuilder& prelu(const std::string& layer, const std::vector<float>& slopes);
  WeightsBuilder& inner_product(const std::string& layer, const std::vector<float>& w, const std::vector<float>& b);
  WeightsBuilder& batchnorm(const std::string& layer, const std::vector<float>& scale,
                            const std::vector<float>& shift, int32_t type = 2);
  WeightsBuilder& batchnorm_ex(const std::string& layer, const std::vector<float>& mean,
                               const std::vector<float>& variance, float factor);
  WeightsBuilder& scale(const std::string& layer, const std::vector<float>& s, const std::vector<float>* bias);
  WeightsBuilder& values(const std::string& layer, int32_t type, const std::vector<float>& v);
  std::string bytes();
  model_res& res() { return res_; }

 private:
  model_res res_;
};

// A controller loaded from a description and a weight stream, with one mode-1 instance.
class LoadedNet {
 public:
  LoadedNet() { new_ctrl(&handle); }
  ~LoadedNet();
  // Loads and creates the instance; returns the first failing code.
  int32_t load(const std::string& description, const std::string& weights);
  // Runs forward_inst_plain on `input` (shape n, c, h, w); the output values are copied out.
  int32_t run(const std::vector<float>& input, int32_t n, int32_t c, int32_t h, int32_t w, std::vector<float>* out,
              kvo_blob<float>* out_blob = nullptr);

  kelvo handle;
  KelvoInstance* inst = nullptr;
};

// A description with the input "data" of the given shape and the given layer records.
std::string describe(int32_t n, int32_t c, int32_t h, int32_t w, const std::vector<std::string>& layers);

struct ConvSpec {
  int32_t no, kh, kw, sh = 1, sw = 1, ph = 0, pw = 0, ng = 1, dh = 1, dw = 1;
  int32_t ph_end = -1, pw_end = -1;  // -1: equal to ph / pw
};
// Dense NCHW convolution by direct loops.
std::vector<float> ref_conv(const std::vector<float>& in, int32_t n, int32_t c, int32_t h, int32_t w,
                            const std::vector<float>& weights, const std::vector<float>* bias, const ConvSpec& s,
                            int32_t* oh, int32_t* ow);
std::vector<float> ref_pool(const std::vector<float>& in, int32_t n, int32_t c, int32_t h, int32_t w, bool max,
                            int32_t k, int32_t s, int32_t p, int32_t oh, int32_t ow);
std::vector<float> ref_prelu(const std::vector<float>& in, int32_t c, int32_t plane, const std::vector<float>& slopes);
std::vector<float> ref_fc(const std::vector<float>& in, int32_t m, int32_t k, const std::vector<float>& w,
                          const std::vector<float>& b, int32_t n);

}  // namespace kelvo::test
