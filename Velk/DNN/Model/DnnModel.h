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
// A named list of indices, carried through the file for the model's owner; the engine gives the keys no meaning.
using IndexTable = std::map<std::string, IndexList>;

// The file's first eight bytes: the magic and a u32 version; CheckHeader accepts exactly these values.
struct ModelHeader {
  uint8_t magic[4] = {'V', 'E', 'L', 'K'};
  uint32_t formatVersion = 3;
};

// Called once per operator by Accept and VisitFromOutputs; it may change records (the shape calculator writes
// operand shapes) but must not add or remove operators or operands.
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
  // True when operators, inputs, outputs and read-write operands are all non-empty (nothing more is checked).
  bool IsLoaded() const;
  // Empties the version, operators, inputs, outputs and operand lists; the header, layout lists, tables and
  // total cost keep their values.
  void Clear();
  // Each Add appends a copy and answers its index, or -1 when the list already holds 2^31 - 1 entries.
  // AddOperator also answers -1 for an operator that fails Validate, or a Custom one whose object is missing or
  // of another type id. Indices inside the records are not checked here.
  int AddReadOnlyOperand(const NDnnOperand::DnnReadOnlyOperand& operand);
  int AddReadWriteOperand(const NDnnOperand::DnnReadWriteOperand& operand);
  int AddOperator(const NDnnOperator::DnnOperator& op);
  // Replaces both lists as given (aliasing the members is fine); always true, nothing checked.
  bool SetInputsOutputs(const IndexList& inputs, const IndexList& outputs);
  // Both answer false with an error line for an index outside their list.
  bool CheckOperatorIndex(int32_t index) const;
  bool CheckRWOperandIndex(int32_t index) const;
  // -1: nothing produces the operand; -2: error.
  int GetProducingOperator(int32_t rwIndex) const;

  // File.
  // Reads a whole model (LoadBin) from a file or an open stream; with `validate` also runs Validate(false). False
  // for a null path, a file that does not open or a closed stream. The stream is read only as far as the model.
  bool LoadFromFile(const char* path, bool validate);
  bool LoadFromStream(NStream::CSequentialInputStream& stream, bool validate);
  // ReadFields, then CheckIndices; the lists a model file does not carry (producers, consumers) stay empty.
  bool LoadBin(NStream::CSequentialInputStream& stream);
  // The records in file order (see FORMAT.md), every count bounded by the bytes left; each custom operator is made
  // through the registry and reads its own block. The tables are stored in the order 1, 3, 2, 0.
  bool ReadFields(NStream::CSequentialInputStream& stream);
  bool CheckHeader() const;
  // SaveBin and SaveToStream refuse a model that fails IsValidForSave, writing nothing. SaveToFile opens, and so
  // truncates, `path` before that check and writes in place (no temporary name, no fsync): a failure leaves an
  // empty or partial file there, and only a true answer means every byte was flushed.
  bool SaveToFile(const char* path) const;
  bool SaveToStream(NStream::CSequentialOutputStream& stream) const;
  bool SaveBin(NStream::CSequentialOutputStream& stream) const;
  bool WriteFields(NStream::CSequentialOutputStream& stream) const;

  // Validation, order and shapes.
  // Counts and every index of the lists (weights, inputs, outputs, layout list lengths) against their tables;
  // nothing else. Later stages index with them without checking again.
  bool CheckIndices() const;
  // Each operator's structure, layouts and parameters, the model's layouts and every operand descriptor.
  bool CheckOperatorsAndOperands() const;
  // Derives producers and consumers (with `deriveInputsOutputs` also the input and output lists), then every
  // check above and the header. Warns, without failing, about an input nobody reads or one that is also an output.
  bool Validate(bool deriveInputsOutputs);
  bool IsValidForSave() const;
  // Whether the stored order already runs: each operator reads only model inputs and earlier outputs, and no
  // operand is written twice.
  bool IsExecutionOrdered() const;
  // Visits the operators in `order` (all of them in stored order when it is empty); false at an index outside
  // the list or the first false visit.
  bool Accept(DnnModelVisitor& visitor, const IndexList& order) const;
  // Depth-first from the model outputs, each operator after its producers: operators no output depends on are
  // never visited. False for a cycle or a bad producer. Requires: producers derived (Validate or CheckConnectivity).
  bool VisitFromOutputs(DnnModelVisitor& visitor) const;
  // The stored order when it already runs and `force` is off, else the VisitFromOutputs order; cleared first.
  bool FillExecutionOrder(IndexList& order, bool force) const;
  // Shapes every operator into the model's own operand table, in `order` or (second form) from the outputs;
  // totalCost is reset first and, with `countCosts`, summed. False at the first operator that fails.
  bool CalculateShapes(const IndexList& order, bool countCosts);
  bool CalculateShapes(bool countCosts);
  // One operator's shapes into `rwOperands` (a copy of the table, for reshapes); costs are not counted, and
  // totalCost is reset all the same.
  bool CalculateShape(int32_t operatorIndex, std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands);
  // Sets the model's input layouts from the first consumer that names one and its output layouts from their
  // producers (0 for an output that is an input); a list whose entries are all equal shrinks to one.
  bool FillModelWSLayouts();

  // Graphviz text of the operators in stored order (or the given order).
  bool DumpDot(std::ostream& os) const;
  bool DumpDot(std::ostream& os, int32_t level) const;
  bool DumpDot(std::ostream& os, const IndexList& order, int32_t level) const;

  // The records, public for the loader, the graph transforms and tests. `version` is the file's free text;
  // totalCost the sum of the last CalculateShapes with costs.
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
  // Borrows all four lists, which must outlive the view. One thread at a time, like the model.
  DnnModelGraph(std::vector<NDnnOperator::DnnOperator>& operators, IndexList& inputs, IndexList& outputs,
                std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands)
      : mOperators(operators), mInputs(inputs), mOutputs(outputs), mRWOperands(rwOperands) {}

  // Recomputes every producer and consumer; with `deriveInputsOutputs` the inputs become the operands nothing
  // produces and the outputs those nothing reads. False for a bad index or an operand produced twice.
  bool CheckConnectivity(bool deriveInputsOutputs);
  bool CheckOperatorIndex(int32_t index) const;
  bool CheckRWOperandIndex(int32_t index) const;
  // Every use of RW operand `from` becomes `to`. An operator that read both loses its duplicate input unless
  // keepOperatorInputs is set (graph transforms set it: an element-wise x + x must keep both inputs).
  bool ReplaceOperand(int32_t from, int32_t to, bool keepOperatorInputs = false);
  // Drops the operands flagged 1 and renumbers every list; `flags` becomes the old-to-new mapping (-1 for the
  // removed). False, the operand table unchanged, when an operator, input or output still uses a removed one
  // (the other lists may already be renumbered).
  bool RemoveRWOperands(IndexList& flags);
  // Swaps the borrowed lists' contents, not the views.
  void Swap(DnnModelGraph& other);

 private:
  std::vector<NDnnOperator::DnnOperator>& mOperators;
  IndexList& mInputs;
  IndexList& mOutputs;
  std::vector<NDnnOperand::DnnReadWriteOperand>& mRWOperands;
};

// The position of the first `value`, or -1. RemoveDuplicates keeps each first occurrence in order.
int32_t FindIndex(const IndexList& list, int32_t value);
void RemoveDuplicates(IndexList& list);
void ReplaceAll(IndexList& list, int32_t from, int32_t to);
// Replaces each entry e by mapping[e]; false with an error line at an entry outside the mapping or mapped to -1,
// the entries before it already replaced.
bool RemapIndices(IndexList& list, const IndexList& mapping, const char* kindWord);

}  // namespace velk::dnn::NDnnModel
