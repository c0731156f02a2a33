#pragma once
// A plain-loop runner of a TensorFlow.js graph model in its own layout (the graph's own transposes, NHWC
// convolutions with HWIO kernels, depthwise ones with H, W, C, M kernels, the exporter's fused bias and Relu or Relu6
// applied as written, no fusion of its own): the reference a converted scene network is checked against. Shapes
// follow the actual input, so one graph runs at any input size its reshapes allow. Only the operators the packaged
// scene detectors use (the two detectors' networks, their own decoding cut off by keepGraphOutputs) are known; any
// other is refused.
#include "tools/modelconv/GraphModel.h"
#include "tools/modelconv/SourceRunner.h"

#include <map>
#include <string>
#include <vector>

namespace modelconv {

class GraphRunner {
 public:
  explicit GraphRunner(const GraphModel& model) : model_(model) {}
  // Runs the graph with `input` bound to its one signature input; false with `error` set on a refused operator or
  // inconsistent shapes. Every computed float tensor stays available through `tensor` ("node" or "node:k").
  bool run(const Tensor& input, std::string* error);
  const Tensor* tensor(const std::string& name) const;

  // A value in the graph: float data, or integers (shapes, axes, permutations) where `isInt`.
  struct Value {
    std::vector<int64_t> shape;
    std::vector<float> f;
    std::vector<int64_t> i;
    bool isInt = false;
    size_t count() const;
  };

 private:
  bool evaluate(const GraphNode& node, std::vector<Value>* outs, std::string* error);
  const GraphModel& model_;
  std::map<std::string, std::vector<Value>> values_;
  std::map<std::string, Tensor> floats_;
};

}  // namespace modelconv
