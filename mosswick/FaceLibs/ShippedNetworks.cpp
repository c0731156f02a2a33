#include "mosswick/FaceLibs/ShippedNetworks.h"

#include "kelvo/codec/model_codec.h"
#include "kelvo/codec/model_key.h"
#include "mosswick/FaceLibs/FaceAlign/UxFaceAlignmentRunner.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceEvaluateSdk.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceFeatureExtractSdk.h"

#include <string>

namespace {
#include "mosswick/FaceLibs/ShippedNetworkDescriptions.inc"
std::string unmasked(const unsigned char* bytes, size_t size, const kelvo::DescriptionMask& mask) {
  std::string text(reinterpret_cast<const char*>(bytes), size);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(text[i] ^ mask[i % 32]);
  return text;
}
}  // namespace

void InstallShippedNetworkDescriptions() {
  std::string align(reinterpret_cast<const char*>(kShippedAlignmentDescription), sizeof kShippedAlignmentDescription);
  xtea_decipher_buffer(reinterpret_cast<unsigned char*>(align.data()), static_cast<int32_t>(align.size()),
                       kelvo::kAlignmentDescriptionKey.data());
  UFA::SetNetworkDescription(std::string(align.c_str()));  // the zero padding ends the text
  NzFaceFeatureExtractSdk::SetNetworkDescription(
      unmasked(kShippedFeatureDescription, sizeof kShippedFeatureDescription, kelvo::kFeatureDescriptionMask));
  NzFaceEvaluateSdk::SetNetworkDescription(
      unmasked(kShippedQualityDescription, sizeof kShippedQualityDescription, kelvo::kQualityDescriptionMask));
}
