#pragma once
// Custom operators (kind 20): operators added from outside the engine's fixed kinds. Each owns its parameters,
// reads and writes them in the model file, states its work-space layouts and computes its output shapes. They are
// created by type id through the process-wide registry, which is filled once and guarded by a mutex.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Model/DnnOperator.h"

namespace velk::NStream {
class CSequentialInputStream;
class CSequentialOutputStream;
}  // namespace velk::NStream

namespace velk::dnn::NDnnOperator {

// Type ids of the label library's custom operators.
inline constexpr int32_t kCustomTypeScaleChannel = 998;
inline constexpr int32_t kCustomTypeRefineCrop = 999;
inline constexpr int32_t kCustomTypeBiasChannel = 1000;
inline constexpr int32_t kCustomTypeDensePriorBox = 1001;
inline constexpr int32_t kCustomTypePriorBox = 1002;

// Owns its parameters. Created by type id from the registry; shared by every copy of the operator record that
// holds it, so a change of layout goes to a Clone first (see ConvertWSLayout's caller in the layout transform).
// Implementations keep no other state and are used by one thread at a time. LoadBin reads outside input:
// it bounds every count by the stream's BytesLeft() and answers false instead of asserting.
class IDnnCustomOperator {
 public:
  virtual ~IDnnCustomOperator() = default;
  virtual int GetTypeId() const = 0;
  virtual void GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const = 0;
  virtual bool SetWSLayout(int32_t layoutKind) = 0;
  virtual void GetName(std::string& name) const = 0;
  virtual void GetDescription(std::string& desc) const = 0;
  // Reads the operator's parameter block; false on a short read or a parameter it refuses.
  virtual bool LoadBin(NStream::CSequentialInputStream& stream) = 0;
  virtual bool SaveBin(NStream::CSequentialOutputStream& stream) const = 0;
  // Checks the operands and writes the output descriptors; false after one error line.
  virtual bool CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands,
                              bool calcCost) = 0;
  // An independent operator of the same type, parameters and layout.
  virtual std::shared_ptr<IDnnCustomOperator> Clone() const = 0;
};

template <int32_t TypeId>
class DnnCustomOperator : public IDnnCustomOperator {
 public:
  int GetTypeId() const override { return TypeId; }
  void GetDescription(std::string& desc) const override { desc.clear(); }
};

using CustomOperatorFactory = std::unique_ptr<IDnnCustomOperator> (*)();

// Inserts or replaces the factory of a type id. Thread-safe.
void RegisterCustomOperator(int32_t typeId, CustomOperatorFactory factory);
// Registers the label library's built-in custom operators exactly once per process. Thread-safe.
void RegisterBuiltinCustomOperators();
// The factory registered for a type id, or null. Thread-safe.
CustomOperatorFactory FindCustomOperatorFactory(int32_t typeId);
// A new operator of the type id; logs "Failed to create custom operator typeId: " when none is registered.
std::shared_ptr<IDnnCustomOperator> CreateCustomOperator(int32_t typeId);

// True when k is 0..24 and has both an H and a W axis: the layouts the image custom operators accept.
bool IsImageLayout(int32_t k);

}  // namespace velk::dnn::NDnnOperator
