#pragma once
// The 81 scene classes of the label model, in the order of its score output: label texts (UTF-8, returned to
// callers as they stand) and the score each class needs to be reported. Constant; shared by all objects.
#include <array>
#include <string_view>

namespace bsdk {

inline constexpr int kImageLabelClassCount = 81;

extern const std::array<std::string_view, kImageLabelClassCount> kImageLabelNames;
extern const std::array<float, kImageLabelClassCount> kImageLabelThresholds;

}  // namespace bsdk
