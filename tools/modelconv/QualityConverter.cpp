/*
 * Puts a fixed resampling front end before the output net and pads the result with pass-through
 * layers, so that the score sits at a fixed layer index. The same weight matrix serves both
 * directions, with a transpose after each product. On failure out may already hold layers, so
 * callers should use it only after true.
 */
#include "tools/modelconv/QualityConverter.h"

#include "tools/modelconv/CascadeConverter.h"

#include <algorithm>

namespace modelconv {

std::vector<float> areaResampleWeights(int in, int out) {
  std::vector<float> w(static_cast<size_t>(in) * out, 0.0f);
  const double scale = static_cast<double>(in) / out;
  for (int d = 0; d < out; ++d) {
    const double a = d * scale, b = (d + 1) * scale;
    for (int s = static_cast<int>(a); s < in && s < b; ++s) {
      // Overlap of source sample s with the output's span [a, b). For 112 to 48 the span is 2.333
      // wide, so output 0 weighs samples 0, 1 and 2 by 0.429, 0.429 and 0.143.
      const double cover = std::min<double>(b, s + 1) - std::max<double>(a, s);
      if (cover > 0) w[static_cast<size_t>(d) * in + s] = static_cast<float>(cover / scale);
    }
  }
  return w;
}

bool convertQuality(const TfModel& source, KelvoNet* out, std::string* error) {
  constexpr int kIn = 112, kOut = 48;
  out->setInput("data", "1", "3", std::to_string(kIn), std::to_string(kIn));
  const std::vector<float> w = areaResampleWeights(kIn, kOut);
  const std::string size = std::to_string(kOut);
  out->addLayer("InnerProduct", "cols", {"data"}, size + " 1 0 3");
  out->addInnerProductWeights("cols", w, std::vector<float>(kOut, 0.0f));
  out->addLayer("Reshape", "cols_map", {"cols"}, "0 -1 4 1 3 " + std::to_string(kIn) + " " + size);
  // Swaps the last two axes so that the next product runs over rows; the second Permute swaps them
  // back.
  out->addLayer("Permute", "cols_t", {"cols_map"}, "4 0 1 3 2");
  out->addLayer("InnerProduct", "rows", {"cols_t"}, size + " 1 0 3");
  // A pixel of 0 arrives as -1 and leaves as -0.99609375, which is -127.5 / 128.
  out->addInnerProductWeights("rows", w, std::vector<float>(kOut, 1.0f / 256.0f));
  out->addLayer("Reshape", "rows_map", {"rows"}, "0 -1 4 1 3 " + size + " " + size);
  out->addLayer("Permute", "crop48", {"rows_map"}, "4 0 1 3 2");
  const int softmax = appendOutputNet(source, "crop48", "", out, error);
  if (softmax < 0) return false;
  std::string last = out->layerName(softmax);
  // Runs until 42 layers exist, so indices 40 and 41 are present.
  while (out->layerCount() <= kQualityScoreLayer + 1) {
    const std::string name = "pass" + std::to_string(out->layerCount());
    out->addLayer("Dropout", name, {last}, "0");
    last = name;
  }
  // Index 39 is the last that fits, as layer 40 must be a pass-through.
  if (softmax >= kQualityScoreLayer) {
    *error = "the output net does not fit before the quality layer";
    return false;
  }
  return true;
}

}  // namespace modelconv
