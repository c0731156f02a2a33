/*
 * Turns the processor's vector features into a memory alignment, and that alignment into the
 * channel block of each read-write operand. Initialize has to succeed before PrepareOperands,
 * which divides the device's alignment by the element size. The convolution part only holds
 * parameters and weight bindings for a derived kernel.
 */
#include "Velk/DNN/Device/CPU/MKLDNN/DnnDevIntel.h"

#include <xbyak/xbyak_util.h>

namespace velk::dnn::NDnnDevice {

uint32_t DetectProcessorFeatures() {
  // Built on first use under thread-safe static initialisation and kept until exit.
  static const Xbyak::util::Cpu* cpu = new Xbyak::util::Cpu();
  static const uint32_t features = [] {
    uint32_t f = 0;
    if (cpu->has(Xbyak::util::Cpu::tSSE)) f |= ProcessorFeatureSSE;
    if (cpu->has(Xbyak::util::Cpu::tAVX)) f |= ProcessorFeatureAVX;
    if (cpu->has(Xbyak::util::Cpu::tAVX512F)) f |= ProcessorFeatureAVX512F;
    return f;
  }();
  return features;
}

int32_t AlignmentForFeatures(uint32_t features) {
  if (features & ProcessorFeatureAVX512F) return 64;
  if (features & ProcessorFeatureAVX) return 32;
  if (features & ProcessorFeatureSSE) return 16;
  return 0;
}

bool DnnDevice<2, 1>::Initialize() {
  // An override of 0 counts too: it gives alignment 0, so this call fails before the base step
  // runs.
  const uint32_t features = mFeaturesOverridden ? mFeatures : DetectProcessorFeatures();
  const int32_t alignment = AlignmentForFeatures(features);
  if (alignment == 0) return false;
  mAlignment = alignment;
  return DnnDeviceBase::Initialize();
}

bool DnnCompilation<DnnDevice<2, 1>>::PrepareOperands() {
  const int32_t alignment = mpDevice->GetAlignment();
  for (auto& operand : mModel.readWriteOperands) {
    const int32_t kind = operand.desc.dataKind;
    // Must come before the table lookup, which uses kind as its index.
    if (kind < 0 || kind >= NStorage::StorageDataKindCount) return false;
    const int32_t size = static_cast<int32_t>(NStorage::kStorageElementSizes[kind]);
    if (alignment % size != 0) return false;
    // With alignment 32, a 4-byte element gives blocks of 8 and a 2-byte element blocks of 16.
    operand.desc.blockSize = alignment / size;
  }
  return true;
}

}  // namespace velk::dnn::NDnnDevice

namespace velk::dnn::IntelNCHWcBf {

void KerConv2D::UpdateParams(const NDnnOperator::Conv2DParams& params) {
  window = params.filter2DParams;
  inChannels = params.inputC;
  outChannels = params.outputC;
  groups = params.groups;
  hasBias = params.hasBias != 0;
}

bool KerConv2D::BindWeights() {
  if (!BindWeightTensor(mWeight, 0)) return false;
  // Depends on hasBias, so UpdateParams must run first; without bias, mBias is left alone and the
  // weights alone decide the result.
  return !hasBias || BindWeightTensor(mBias, 1);
}

}  // namespace velk::dnn::IntelNCHWcBf
