#pragma once
// A kelvo network as the converter builds it: the text net description (layer records in execution order) and the
// weight records, written with the engine's own stream writer. Blob names are the producing layer's name, so a
// record reads "<Type> <name> <n_in> <n_out> <inputs...> <outputs...> <tokens>".
#include "kelvo/network/model_res.h"

#include <string>
#include <vector>

namespace modelconv {

class KelvoNet {
 public:
  KelvoNet() = default;
  KelvoNet(KelvoNet&&) = default;
  KelvoNet& operator=(KelvoNet&&) = default;

  // The input declaration: name and the four sizes, written as given (a template may pass "%d").
  void setInput(const std::string& name, const std::string& n, const std::string& c, const std::string& h,
                const std::string& w);
  // Appends a layer record; returns its layer index.
  int addLayer(const std::string& type, const std::string& name, const std::vector<std::string>& inputs,
               const std::string& tokens);
  void addConvWeights(const std::string& layer, std::vector<float> weights, std::vector<float> bias);
  void addInnerProductWeights(const std::string& layer, std::vector<float> weights, std::vector<float> bias);
  void addPreluWeights(const std::string& layer, std::vector<float> slopes);
  void addScaleWeights(const std::string& layer, std::vector<float> scale, std::vector<float> bias);

  int layerCount() const { return static_cast<int>(layers_.size()); }
  const std::string& layerName(int index) const { return layers_[static_cast<size_t>(index)].name; }
  // The description text: name, input, two unread fields, the layer count, the layer records, a final comma.
  std::string description() const;
  // The weight stream bytes.
  std::string weights();

 private:
  struct Layer {
    std::string type, name, record;
  };
  std::string netName_ = "net", input_;
  std::vector<Layer> layers_;
  kelvo::model_res res_;
};

}  // namespace modelconv
