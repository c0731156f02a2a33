#pragma once
// A plain-loop runner of a TFLite graph in its own layout (NHWC, the source's weight order, no fusion), used as the
// reference the converted networks are checked against. Shapes are computed from the actual input, so one graph
// runs at any input size. Only the operators the converted sources use are known; any other is refused.
#include "tools/modelconv/TfliteModel.h"

#include <map>
#include <string>
#include <vector>

namespace modelconv {

struct Tensor {
  std::vector<int32_t> shape;
  std::vector<float> data;
};

class SourceRunner {
 public:
  explicit SourceRunner(const TfModel& model) : model_(model) {}
  // Runs the graph with `input` bound to the graph's first input; false with `error` set on a refused operator or
  // inconsistent shapes. Every computed tensor stays available through `tensor`.
  bool run(const Tensor& input, std::string* error);
  const Tensor* tensor(int32_t index) const;
  const Tensor* tensor(const std::string& name) const { return tensor(model_.findTensor(name)); }

 private:
  bool value(int32_t index, Tensor* out, std::string* error) const;
  const TfModel& model_;
  std::map<int32_t, Tensor> values_;
};

}  // namespace modelconv
