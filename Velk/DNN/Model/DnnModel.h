#pragma once
// A network model: a flat list of operators over read-only operands (weights) and read-write operands
// (activations), the model inputs and outputs, layout lists and four free tables. Read from and written to the
// model file, validated, ordered and shaped here. Model files are outside input: every count and index read from
// one is checked before use. One thread at a time.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Model/DnnOperator.h"

namespace velk::NStream {
class CSequentialInputStream;
class CSequentialOutputStream;
}  // namespace velk::NStream

namespace velk::dnn::NDnnModel {

using IndexList = std::vector<int32_t>;
using IndexTable = std::map<std::string, IndexList>;

struct ModelHeader {
  uint8_t magic[4] = {'V', 'E', 'L', 'K'};
  uint32_t formatVersion = 3;
};

class DnnModelVisitor {
 public:
  virtual ~DnnModelVisitor() = default;
  // False stops the walk that called it.
  virtual bool Visit(int32_t operatorIndex) = 0;
};

// Owns its records outright: operators, operand descriptors and the weight bytes of the read-only operands. A
// compilation copies the model, so a model may change or go once it has been compiled.
// Failure: every bool answers false after an error line; outputs are not rolled back. A failed load leaves the
// records read so far (IsLoaded() only says the lists are non-empty, not that they are consistent): load again or
// Clear() before using the model.
// A caller that edits the public records keeps every operand index inside its list (CheckIndices) and runs
// Validate before compiling; LoadBin checks indices only, LoadFromFile/LoadFromStream with `validate` check all.
class DnnModel {
 public:
  DnnModel() = default;

  // Records.
  bool IsLoaded() const;
  void Clear();
  int AddReadOnlyOperand(const NDnnOperand::DnnReadOnlyOperand& operand);
  int AddReadWriteOperand(const NDnnOperand::DnnReadWriteOperand& operand);
  int AddOperator(const NDnnOperator::DnnOperator& op);
  bool SetInputsOutputs(const IndexList& inputs, const IndexList& outputs);
  bool CheckOperatorIndex(int32_t index) const;
  bool CheckRWOperandIndex(int32_t index) const;
  // -1: nothing produces the operand; -2: error.
  int GetProducingOperator(int32_t rwIndex) const;

  // File.
  bool LoadFromFile(const char* path, bool validate);
  bool LoadFromStream(NStream::CSequentialInputStream& stream, bool validate);
  bool LoadBin(NStream::CSequentialInputStream& stream);
  bool ReadFields(NStream::CSequentialInputStream& stream);
  bool CheckHeader() const;
  bool SaveToFile(const char* path) const;
  bool SaveToStream(NStream::CSequentialOutputStream& stream) const;
  bool SaveBin(NStream::CSequentialOutputStream& stream) const;
  bool WriteFields(NStream::CSequentialOutputStream& stream) const;

  // Validation, order and shapes.
  bool CheckIndices() const;
  bool CheckOperatorsAndOperands() const;
  bool Validate(bool deriveInputsOutputs);
  bool IsValidForSave() const;
  bool IsExecutionOrdered() const;
  bool Accept(DnnModelVisitor& visitor, const IndexList& order) const;
  bool VisitFromOutputs(DnnModelVisitor& visitor) const;
  bool FillExecutionOrder(IndexList& order, bool force) const;
  bool CalculateShapes(const IndexList& order, bool countCosts);
  bool CalculateShapes(bool countCosts);
  bool CalculateShape(int32_t operatorIndex, std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands);
  bool FillModelWSLayouts();

  // Graphviz text of the operators in stored order (or the given order).
  bool DumpDot(std::ostream& os) const;
  bool DumpDot(std::ostream& os, int32_t level) const;
  bool DumpDot(std::ostream& os, const IndexList& order, int32_t level) const;

  ModelHeader header;
  std::string version;
  std::vector<NDnnOperator::DnnOperator> operators;
  IndexList inputs;
  IndexList outputs;
  NDnnOperator::DnnWSLayouts wsLayouts;
  std::vector<NDnnOperand::DnnReadOnlyOperand> readOnlyOperands;
  std::vector<NDnnOperand::DnnReadWriteOperand> readWriteOperands;
  IndexTable table0, table1, table2, table3;
  NDnnOperator::DnnOpCost totalCost;
};

// Non-owning view over a model's operators, input and output lists and a read-write operand array; keeps the
// producers and consumers of the operands.
class DnnModelGraph {
 public:
  DnnModelGraph(std::vector<NDnnOperator::DnnOperator>& operators, IndexList& inputs, IndexList& outputs,
                std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands)
      : mOperators(operators), mInputs(inputs), mOutputs(outputs), mRWOperands(rwOperands) {}

  bool CheckConnectivity(bool deriveInputsOutputs);
  bool CheckOperatorIndex(int32_t index) const;
  bool CheckRWOperandIndex(int32_t index) const;
  // Every use of RW operand `from` becomes `to`. An operator that read both loses its duplicate input unless
  // keepOperatorInputs is set (graph transforms set it: an element-wise x + x must keep both inputs).
  bool ReplaceOperand(int32_t from, int32_t to, bool keepOperatorInputs = false);
  bool RemoveRWOperands(IndexList& flags);
  void Swap(DnnModelGraph& other);

 private:
  std::vector<NDnnOperator::DnnOperator>& mOperators;
  IndexList& mInputs;
  IndexList& mOutputs;
  std::vector<NDnnOperand::DnnReadWriteOperand>& mRWOperands;
};

int32_t FindIndex(const IndexList& list, int32_t value);
void RemoveDuplicates(IndexList& list);
void ReplaceAll(IndexList& list, int32_t from, int32_t to);
bool RemapIndices(IndexList& list, const IndexList& mapping, const char* kindWord);

}  // namespace velk::dnn::NDnnModel
