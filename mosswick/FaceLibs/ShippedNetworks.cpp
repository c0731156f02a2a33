#include "mosswick/FaceLibs/ShippedNetworks.h"

#include "kelvo/codec/model_codec.h"
#include "kelvo/codec/model_key.h"
#include "mosswick/FaceLibs/FaceAlign/UxFaceAlignmentRunner.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceEvaluateSdk.h"

#include <string>

namespace {
#include "mosswick/FaceLibs/ShippedNetworkDescriptions.inc"
}  // namespace

void InstallShippedNetworkDescriptions() {
  std::string align(reinterpret_cast<const char*>(kShippedAlignmentDescription), sizeof kShippedAlignmentDescription);
  xtea_decipher_buffer(reinterpret_cast<unsigned char*>(align.data()), static_cast<int32_t>(align.size()),
                       kelvo::kAlignmentDescriptionKey.data());
  UFA::SetNetworkDescription(std::string(align.c_str()));  // the zero padding ends the text
  std::string quality(reinterpret_cast<const char*>(kShippedQualityDescription), sizeof kShippedQualityDescription);
  for (size_t i = 0; i < quality.size(); ++i)
    quality[i] = static_cast<char>(quality[i] ^ kelvo::kQualityDescriptionMask[i % 32]);
  NzFaceEvaluateSdk::SetNetworkDescription(quality);
}
