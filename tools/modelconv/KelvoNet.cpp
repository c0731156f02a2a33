/*
 * Collects a network in two halves: text records for the layers and binary records for their
 * weights. Only the layer name ties the halves together, so addLayer and the matching weight call
 * must be given the same string. Both are gathered in call order; description() and weights() then
 * turn them into the two outputs.
 */
#include "tools/modelconv/KelvoNet.h"

#include <memory>
#include <sstream>

namespace modelconv {

namespace {
template <typename T>
T* addRecord(kelvo::model_res& res, const std::string& layer) {
  auto rec = std::make_unique<T>();
  T* raw = rec.get();
  raw->entry_name = layer;
  raw->name = layer;
  // The index keeps a plain pointer while records owns the object; moving the unique_ptr leaves
  // the object in place, so raw stays valid. A repeated name points the index at the newer record.
  res.by_name[layer] = raw;
  res.records.push_back(std::move(rec));
  return raw;
}
}  // namespace

void KelvoNet::setInput(const std::string& name, const std::string& n, const std::string& c, const std::string& h,
                        const std::string& w) {
  input_ = name + " " + n + " " + c + " " + h + " " + w;
}

int KelvoNet::addLayer(const std::string& type, const std::string& name, const std::vector<std::string>& inputs,
                       const std::string& tokens) {
  // The 1 is the output count, since the single output is named after the layer: type Dropout,
  // name p, input x and tokens 0 give "Dropout p 1 1 x p 0".
  std::string rec = type + " " + name + " " + std::to_string(inputs.size()) + " 1";
  for (const std::string& in : inputs) rec += " " + in;
  rec += " " + name;
  if (!tokens.empty()) rec += " " + tokens;
  layers_.push_back({type, name, rec});
  return static_cast<int>(layers_.size()) - 1;
}

void KelvoNet::addConvWeights(const std::string& layer, std::vector<float> w, std::vector<float> b) {
  auto* r = addRecord<kelvo::conv_layer_data>(res_, layer);
  r->has_bias = b.empty() ? 0 : 1;
  r->weights_raw.set_floats(w.data(), w.size());
  if (!b.empty()) r->bias_raw.set_floats(b.data(), b.size());
  r->refresh_views();
}

void KelvoNet::addInnerProductWeights(const std::string& layer, std::vector<float> w, std::vector<float> b) {
  auto* r = addRecord<kelvo::innerproduct_data>(res_, layer);
  r->weights_raw.set_floats(w.data(), w.size());
  r->bias_raw.set_floats(b.data(), b.size());
  r->refresh_views();
}

void KelvoNet::addPreluWeights(const std::string& layer, std::vector<float> slopes) {
  auto* r = addRecord<kelvo::prelu_layer_data>(res_, layer);
  r->slopes_raw.set_floats(slopes.data(), slopes.size());
  r->refresh_views();
}

void KelvoNet::addScaleWeights(const std::string& layer, std::vector<float> scale, std::vector<float> bias) {
  auto* r = addRecord<kelvo::scale_layer_data>(res_, layer);
  r->has_bias = bias.empty() ? 0 : 1;
  r->scale_raw.set_floats(scale.data(), scale.size());
  if (!bias.empty()) r->bias_raw.set_floats(bias.data(), bias.size());
  r->refresh_views();
}

std::string KelvoNet::description() const {
  // The three commas enclose two empty fields, which makes the layer count the fifth field.
  std::string s = netName_ + "," + input_ + ",,," + std::to_string(layers_.size());
  for (const Layer& l : layers_) s += ",\n" + l.record;
  s += ",\n";
  return s;
}

std::string KelvoNet::weights() {
  std::ostringstream out;
  kelvo::write_model_stream_to(&res_, out);
  return out.str();
}

}  // namespace modelconv
