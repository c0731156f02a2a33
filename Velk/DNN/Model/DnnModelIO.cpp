// Model file "VELK" version 3 (layout in FORMAT.md). The reader checks each field as soon as it is read and stops
// at the first bad one; every count is bounded by the bytes left in the stream before anything is allocated.
#include <cstring>
#include <limits>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Base/Stream.h"
#include "Velk/DNN/Model/BinaryIO.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"

namespace velk::dnn::NDnnModel {

using NDnnModelIO::FieldReader;
using NDnnModelIO::FieldWriter;
using NDnnOperand::DnnOperandDesc;
using NDnnOperand::DnnReadOnlyOperand;
using NDnnOperand::DnnReadWriteOperand;
using namespace NDnnOperator;

namespace {

// Smallest encodings, used to bound counts before reading the records they announce.
constexpr uint64_t kMinOperatorBytes = 4 + 4 + 3 * 4 + 2 * 4 + 4;
// Name length, data kind, layout kind and dimension count take 4 bytes each, so an operand with an
// empty name and no dimensions needs 16 bytes. If WriteDesc gains or loses a fixed field, this sum
// must follow, or valid files could be refused or the bound become too loose.
constexpr uint64_t kMinRWOperandBytes = 4 + 4 + 4 + 4;
// The extra 4 bytes hold the weight byte count, which is present even when no weight bytes follow,
// giving 20 in all.
constexpr uint64_t kMinROOperandBytes = kMinRWOperandBytes + 4;
// A key length and a list count, for an entry with an empty key and an empty list.
constexpr uint64_t kMinTableEntryBytes = 4 + 4;

// Returns false so that a caller can log and fail in one statement.
bool TooLarge(const char* what) {
  VELK_LOG_ERROR << "Illegal model file: " << what << " count exceeds the bytes left in the file";
  return false;
}

// The three fields take 12 bytes. Validation comes last in the chain, so it sees a fully read
// struct and is skipped when the stream runs short.
bool ReadActivation(FieldReader& r, ActivationParams& a) {
  return r.I32(a.activationKind) && r.F32(a.constA) && r.F32(a.constB) && ValidateActivationParams(a);
}

// The fused activation at the head of a kind's record.
bool ReadFused(FieldReader& r, DnnOperator& op) {
  ActivationParams a;
  if (!ReadActivation(r, a)) return false;
  // The activation is read into a local first and then stored through the operator, so a failed
  // read leaves the operator's parameters untouched. op.kind must already be set, since the record
  // being read was chosen by it.
  SetFusedActivation(op, a);
  return true;
}

bool ReadFilter(FieldReader& r, Filter2DParams& f) {
  // The order of this array is the order in the file: eleven values, 44 bytes. WriteFilter lists
  // the same fields in the same order, and swapping two entries in one of them would still load
  // but exchange their values.
  int32_t* fields[] = {&f.kernelH,   &f.kernelW,  &f.paddingKind, &f.padTop,    &f.padBottom, &f.padLeft,
                       &f.padRight, &f.strideH, &f.strideW,     &f.dilationH, &f.dilationW};
  for (int32_t* p : fields)
    if (!r.I32(*p)) return false;
  return ValidateFilter2DParams(f);
}

// Reads a 4-byte count and then that many 4-byte elements into a fixed array of Cap slots. It
// serves both integer and float elements by copying the raw bits, so T has to be 4 bytes wide. A
// count above Cap fails without a log line.
template <class T, int32_t Cap>
bool ReadArray(FieldReader& r, SerializableArray<T, Cap>& a) {
  uint32_t n;
  // The comparison is unsigned, so a count of 0xFFFFFFFF is refused here instead of turning into
  // -1 in mSize and slipping past a signed check.
  if (!r.U32(n) || n > static_cast<uint32_t>(Cap)) return false;
  // Clearing the whole struct also zeroes the slots past n. Two parameter blocks with equal
  // contents can then be compared with memcmp, as the round-trip test does.
  std::memset(&a, 0, sizeof a);
  a.mSize = static_cast<int32_t>(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t u;
    if (!r.U32(u)) return false;
    std::memcpy(&a.mData[i], &u, 4);
  }
  return true;
}

// Reads the part of the record whose layout depends on op.kind, which must be set beforehand. Each
// case fills one member of op.params and ends with that kind's validator, so the values are
// checked before the next field in the file is touched. Field order must match the same case in
// WriteParams: the file carries no field names or record length, so one missing or extra read
// shifts everything after it.
bool ReadParams(FieldReader& r, DnnOperator& op) {
  DnnOperatorParams& p = op.params;
  switch (op.kind) {
    case OperatorKindActivation:
      return ReadActivation(r, p.ActivationParams);
    case OperatorKindBatchNorm: {
      auto& b = p.BatchNormParams;
      return r.I32(b.inferenceMode) && r.F32(b.movingAverageFraction) && r.F32(b.eps) && ValidateBatchNormParams(b);
    }
    case OperatorKindBias:
      return r.I32(p.BiasParams.axis) && r.I32(p.BiasParams.numAxes) && ValidateBiasParams(p.BiasParams);
    case OperatorKindConcat:
      return r.I32(p.ConcatParams.axis) && ValidateConcatParams(p.ConcatParams);
    case OperatorKindConv2D:
    case OperatorKindConv2DTranspose: {
      auto& c = p.Conv2DParams;
      // The fused activation comes first here and in the other kinds that have one. A convolution
      // record is therefore 12 bytes of activation, 44 of filter and 16 for the last four fields,
      // 72 in all.
      if (!ReadFused(r, op)) return false;
      if (!ReadFilter(r, c.filter2DParams)) return false;
      if (!(r.I32(c.inputC) && r.I32(c.outputC) && r.I32(c.groups) && r.I32(c.hasBias))) return false;
      // Both kinds share one parameter struct and one file layout; they differ in the rules
      // applied to the values.
      return op.kind == OperatorKindConv2D ? ValidateConv2DParams(c) : ValidateConv2DTransposeParams(c);
    }
    case OperatorKindCrop: {
      auto& c = p.CropParams;
      return ReadFused(r, op) && r.I32(c.axis) &&
             ReadArray(r, c.offsets) && ValidateCropParams(c);
    }
    case OperatorKindDropout:
      return r.F32(p.DropoutParams.dropoutRatio) && r.I32(p.DropoutParams.skipScale) &&
             ValidateDropoutParams(p.DropoutParams);
    case OperatorKindElementWise: {
      auto& e = p.ElementWiseParams;
      return ReadFused(r, op) && r.I32(e.elementWiseKind) &&
             ReadArray(r, e.coeffs) && ValidateElementWiseParams(e);
    }
    case OperatorKindFlatten:
      return r.I32(p.FlattenParams.startAxis) && r.I32(p.FlattenParams.endAxis) &&
             ValidateFlattenParams(p.FlattenParams);
    case OperatorKindFullyConnected: {
      auto& f = p.FullyConnectedParams;
      return ReadFused(r, op) && r.I32(f.numInputs) &&
             r.I32(f.numOutputs) && r.I32(f.axis) && r.I32(f.hasBias) && ValidateFullyConnectedParams(f);
    }
    case OperatorKindGlobalPooling2D: {
      auto& g = p.GlobalPooling2DParams;
      return ReadFused(r, op) && r.I32(g.poolingKind) &&
             ValidateGlobalPooling2DParams(g);
    }
    case OperatorKindLRN: {
      auto& l = p.LRNParams;
      return r.I32(l.radius) && r.F32(l.bias) && r.F32(l.alpha) && r.F32(l.beta) && r.I32(l.normWithinChannel) &&
             ValidateLRNParams(l);
    }
    case OperatorKindPermute:
      return ReadArray(r, p.PermuteParams.orders) && ValidatePermuteParams(p.PermuteParams);
    case OperatorKindPooling2D: {
      auto& q = p.Pooling2DParams;
      return ReadFused(r, op) && ReadFilter(r, q.filter2DParams) &&
             r.I32(q.poolingKind) && r.I32(q.ceilMode) && r.I32(q.avgIncludesPadding) && ValidatePooling2DParams(q);
    }
    case OperatorKindReLayout:
      // This kind stores no parameters, so validation runs without reading a byte. It is also why
      // kMinOperatorBytes counts nothing for parameters.
      return ValidateReLayoutParams(p.ReLayoutParams);
    case OperatorKindReshape:
      return ReadArray(r, p.ReshapeParams.shape) && ValidateReshapeParams(p.ReshapeParams);
    case OperatorKindResize: {
      auto& z = p.ResizeParams;
      return r.I32(z.resizeKind) && r.I32(z.outH) && r.I32(z.outW) && r.I32(z.alignCorners) && r.F32(z.zoomH) &&
             r.F32(z.zoomW) && ValidateResizeParams(z);
    }
    case OperatorKindScale: {
      auto& s = p.ScaleParams;
      return r.I32(s.axis) && r.I32(s.numAxes) && r.I32(s.hasBias) && ValidateScaleParams(s);
    }
    case OperatorKindSoftmax:
      return r.I32(p.SoftmaxParams.axis) && r.F32(p.SoftmaxParams.beta) && ValidateSoftmaxParams(p.SoftmaxParams);
    case OperatorKindCustom:
      // Just the type id belongs to this record. The operator's own block follows it and is read
      // in ReadOperator, once an object of that type exists.
      return r.I32(p.CustomParams.customOpTypeId) && ValidateCustomParams(p.CustomParams);
    default:
      return true;  // nothing is read; the structural check refuses the kind
  }
}

// Fills one operator in file order. The kind is read early because ReadParams depends on it, and
// Validate runs at the end, when the parameters and any custom operator are in place.
bool ReadOperator(FieldReader& r, NStream::CSequentialInputStream& stream, DnnOperator& op) {
  if (!r.String(op.name) || !r.I32(op.kind)) return false;
  if (!r.List(op.weights) || !r.List(op.inputs) || !r.List(op.outputs)) return false;
  if (!r.List(op.wsLayouts.inLayoutKinds) || !r.List(op.wsLayouts.outLayoutKinds)) return false;
  if (!ValidateWSLayouts(op.wsLayouts)) return false;
  // The hash is taken as stored, not computed from the layouts just read.
  if (!r.I32(op.wsLayoutsHash)) return false;
  if (!ReadParams(r, op)) return false;
  if (op.kind == OperatorKindCustom) {
    const int32_t typeId = op.params.CustomParams.customOpTypeId;
    std::shared_ptr<IDnnCustomOperator> custom = CreateCustomOperator(typeId);
    // An unregistered type id ends the load: without an object nothing knows how long the custom
    // block is, so the records after it could not be found.
    if (!custom) return false;
    // The custom operator reads directly from the stream that r wraps, starting right after the
    // type id. It must consume exactly what its SaveBin wrote, or the next operator is read from
    // the wrong position.
    if (!custom->LoadBin(stream)) {
      VELK_LOG_ERROR << "LoadBin() failed for customOp typeId: " << typeId;
      return false;
    }
    // Attached after its block has loaded and before Validate, so the check below sees the
    // complete operator.
    op.SetCustomOperator(custom);
  }
  return op.Validate();
}

bool ReadDesc(FieldReader& r, std::string& name, DnnOperandDesc& desc) {
  uint32_t dim;
  if (!r.String(name) || !r.I32(desc.dataKind) || !r.I32(desc.layoutKind) || !r.U32(dim)) return false;
  // Checked as unsigned before SetDim and the loop, so i stays inside the shape's fixed storage. A
  // dimension count of 0 reads no sizes and is left to ValidateOperand.
  if (dim > static_cast<uint32_t>(MaxTensorDim)) return false;
  desc.shape.SetDim(static_cast<int32_t>(dim));
  for (uint32_t i = 0; i < dim; ++i)
    if (!r.I32(desc.shape.mData[i])) return false;
  return NDnnOperand::ValidateOperand(desc);
}

// Replaces the table's contents with the entries from the file, which may come in any order.
// Entries a:[1] and a:[2] load as the single entry a:[2], so saving again writes a count lower by
// one and different bytes.
bool ReadTable(FieldReader& r, IndexTable& table) {
  table.clear();
  uint32_t n;
  if (!r.U32(n)) return false;
  if (!r.Fits(n, kMinTableEntryBytes)) return TooLarge("table entry");
  for (uint32_t i = 0; i < n; ++i) {
    std::string key;
    IndexList list;
    if (!r.String(key) || !r.List(list)) return false;
    table[key] = std::move(list);  // a repeated key keeps the later list
  }
  return true;
}

// The writers taking ok add to a running result: once it is false they write nothing more, so
// calls can follow each other without a test after each one.
void WriteActivation(FieldWriter& w, const ActivationParams& a, bool& ok) {
  ok = ok && w.I32(a.activationKind) && w.F32(a.constA) && w.F32(a.constB);
}

void WriteFilter(FieldWriter& w, const Filter2DParams& f, bool& ok) {
  const int32_t fields[] = {f.kernelH,  f.kernelW, f.paddingKind, f.padTop,    f.padBottom, f.padLeft,
                            f.padRight, f.strideH, f.strideW,     f.dilationH, f.dilationW};
  for (int32_t v : fields) ok = ok && w.I32(v);
}

template <class T, int32_t Cap>
void WriteArray(FieldWriter& w, const SerializableArray<T, Cap>& a, bool& ok) {
  // Checked before the cast below, because a size of -1 would otherwise be written as the count
  // 4294967295.
  if (a.mSize < 0 || a.mSize > Cap) {
    ok = false;
    return;
  }
  ok = ok && w.U32(static_cast<uint32_t>(a.mSize));
  for (int32_t i = 0; i < a.mSize && ok; ++i) {
    uint32_t u;
    std::memcpy(&u, &a.mData[i], 4);
    ok = w.U32(u);
  }
}

// The counterpart of ReadParams: the cases must write the same fields in the same order and width.
// Values are not validated here.
bool WriteParams(FieldWriter& w, const DnnOperator& op) {
  const DnnOperatorParams& p = op.params;
  bool ok = true;
  switch (op.kind) {
    case OperatorKindActivation:
      WriteActivation(w, p.ActivationParams, ok);
      break;
    case OperatorKindBatchNorm:
      ok = w.I32(p.BatchNormParams.inferenceMode) && w.F32(p.BatchNormParams.movingAverageFraction) &&
           w.F32(p.BatchNormParams.eps);
      break;
    case OperatorKindBias:
      ok = w.I32(p.BiasParams.axis) && w.I32(p.BiasParams.numAxes);
      break;
    case OperatorKindConcat:
      ok = w.I32(p.ConcatParams.axis);
      break;
    case OperatorKindConv2D:
    case OperatorKindConv2DTranspose: {
      const auto& c = p.Conv2DParams;
      WriteActivation(w, *GetFusedActivation(op), ok);
      WriteFilter(w, c.filter2DParams, ok);
      ok = ok && w.I32(c.inputC) && w.I32(c.outputC) && w.I32(c.groups) && w.I32(c.hasBias);
      break;
    }
    case OperatorKindCrop:
      WriteActivation(w, *GetFusedActivation(op), ok);
      ok = ok && w.I32(p.CropParams.axis);
      WriteArray(w, p.CropParams.offsets, ok);
      break;
    case OperatorKindDropout:
      ok = w.F32(p.DropoutParams.dropoutRatio) && w.I32(p.DropoutParams.skipScale);
      break;
    case OperatorKindElementWise:
      WriteActivation(w, *GetFusedActivation(op), ok);
      ok = ok && w.I32(p.ElementWiseParams.elementWiseKind);
      WriteArray(w, p.ElementWiseParams.coeffs, ok);
      break;
    case OperatorKindFlatten:
      ok = w.I32(p.FlattenParams.startAxis) && w.I32(p.FlattenParams.endAxis);
      break;
    case OperatorKindFullyConnected: {
      const auto& f = p.FullyConnectedParams;
      WriteActivation(w, *GetFusedActivation(op), ok);
      ok = ok && w.I32(f.numInputs) && w.I32(f.numOutputs) && w.I32(f.axis) && w.I32(f.hasBias);
      break;
    }
    case OperatorKindGlobalPooling2D:
      WriteActivation(w, *GetFusedActivation(op), ok);
      ok = ok && w.I32(p.GlobalPooling2DParams.poolingKind);
      break;
    case OperatorKindLRN: {
      const auto& l = p.LRNParams;
      ok = w.I32(l.radius) && w.F32(l.bias) && w.F32(l.alpha) && w.F32(l.beta) && w.I32(l.normWithinChannel);
      break;
    }
    case OperatorKindPermute:
      WriteArray(w, p.PermuteParams.orders, ok);
      break;
    case OperatorKindPooling2D: {
      const auto& q = p.Pooling2DParams;
      WriteActivation(w, *GetFusedActivation(op), ok);
      WriteFilter(w, q.filter2DParams, ok);
      ok = ok && w.I32(q.poolingKind) && w.I32(q.ceilMode) && w.I32(q.avgIncludesPadding);
      break;
    }
    // No fields to write, matching the reader, which takes nothing from the stream for this kind.
    case OperatorKindReLayout:
      break;
    case OperatorKindReshape:
      WriteArray(w, p.ReshapeParams.shape, ok);
      break;
    case OperatorKindResize: {
      const auto& z = p.ResizeParams;
      ok = w.I32(z.resizeKind) && w.I32(z.outH) && w.I32(z.outW) && w.I32(z.alignCorners) && w.F32(z.zoomH) &&
           w.F32(z.zoomW);
      break;
    }
    case OperatorKindScale:
      ok = w.I32(p.ScaleParams.axis) && w.I32(p.ScaleParams.numAxes) && w.I32(p.ScaleParams.hasBias);
      break;
    case OperatorKindSoftmax:
      ok = w.I32(p.SoftmaxParams.axis) && w.F32(p.SoftmaxParams.beta);
      break;
    // Writes the type id alone; WriteFields appends the custom operator's block right after it.
    case OperatorKindCustom:
      ok = w.I32(p.CustomParams.customOpTypeId);
      break;
    default:
      break;
  }
  return ok;
}

bool WriteDesc(FieldWriter& w, const std::string& name, const DnnOperandDesc& d) {
  // Applies the same dimension limit as ReadDesc, and keeps a bad size from indexing outside
  // mData.
  if (d.shape.mSize < 0 || d.shape.mSize > MaxTensorDim) return false;
  if (!w.String(name) || !w.I32(d.dataKind) || !w.I32(d.layoutKind) || !w.U32(static_cast<uint32_t>(d.shape.mSize)))
    return false;
  for (int32_t i = 0; i < d.shape.mSize; ++i)
    if (!w.I32(d.shape.mData[i])) return false;
  return true;
}

bool WriteTable(FieldWriter& w, const IndexTable& table) {
  if (!w.Count(table.size())) return false;
  for (const auto& [key, list] : table)  // std::map iterates in ascending byte order of the keys
    if (!w.String(key) || !w.List(list)) return false;
  return true;
}

}  // namespace

bool DnnModel::LoadFromFile(const char* path, bool validate) {
  if (!path) return false;
  NStream::CSequentialInputFile file;
  if (!file.Open(path)) return false;
  if (!LoadBin(file)) return false;
  // With validate false this last check is skipped, but the field checks and CheckIndices in
  // LoadBin have still run.
  return !validate || Validate(false);
}

bool DnnModel::LoadFromStream(NStream::CSequentialInputStream& stream, bool validate) {
  if (!stream.IsOpen()) return false;
  if (!LoadBin(stream)) return false;
  return !validate || Validate(false);
}

// Reads in place, so after a failure the model holds a mix of new and old contents and should be
// discarded or loaded again.
bool DnnModel::LoadBin(NStream::CSequentialInputStream& stream) {
  if (!stream.IsOpen()) return false;
  if (!ReadFields(stream)) return false;
  // Operators come before the operand lists in the file, so indices can be compared with the list
  // sizes only after everything is read.
  return CheckIndices();
}

bool DnnModel::CheckHeader() const {
  if (std::memcmp(header.magic, "VELK", 4) != 0) {
    VELK_LOG_ERROR << "Illegal parameter: Incorrect model file header";
    return false;
  }
  // The match is exact: version 2 is refused just like version 4.
  if (header.formatVersion != 3) {
    VELK_LOG_ERROR << "Illegal parameter: Incorrect model format version";
    return false;
  }
  return true;
}

bool DnnModel::ReadFields(NStream::CSequentialInputStream& stream) {
  FieldReader r(stream);
  if (!r.Raw(header.magic, 4) || !r.U32(header.formatVersion)) return false;
  // Checked before any of the body is read, since the layout below applies to this version alone.
  if (!CheckHeader()) return false;
  if (!r.String(version)) return false;

  operators.clear();
  uint32_t n;
  if (!r.U32(n)) return false;
  // The bound comes before reserve. A damaged count of 0xFFFFFFFF would need about 137 GB of
  // records at 32 bytes each, so it is refused here instead of being allocated.
  if (!r.Fits(n, kMinOperatorBytes)) return TooLarge("operator");
  operators.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    operators.emplace_back();
    if (!ReadOperator(r, stream, operators.back())) return false;
  }
  if (!r.List(inputs) || !r.List(outputs)) return false;
  if (!r.List(wsLayouts.inLayoutKinds) || !r.List(wsLayouts.outLayoutKinds)) return false;
  if (!NDnnOperator::ValidateWSLayouts(wsLayouts)) return false;

  readWriteOperands.clear();
  if (!r.U32(n)) return false;
  if (!r.Fits(n, kMinRWOperandBytes)) return TooLarge("read-write operand");
  readWriteOperands.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    readWriteOperands.emplace_back();
    DnnReadWriteOperand& rw = readWriteOperands.back();
    if (!ReadDesc(r, rw.name, rw.desc)) return false;
  }

  readOnlyOperands.clear();
  if (!r.U32(n)) return false;
  if (!r.Fits(n, kMinROOperandBytes)) return TooLarge("read-only operand");
  readOnlyOperands.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    readOnlyOperands.emplace_back();
    DnnReadOnlyOperand& ro = readOnlyOperands.back();
    if (!ReadDesc(r, ro.name, ro.desc)) return false;
    uint32_t bytes;
    if (!r.U32(bytes)) return false;
    // Zero bytes leaves the operand without a buffer, and WriteFields turns that back into a count
    // of 0. The byte count is not compared with the shape here: a file with 2044 bytes for a shape
    // needing 2048 loads, and the compile refuses it.
    if (bytes != 0) {
      if (!r.Fits(bytes, 1)) return TooLarge("weight byte");
      if (!ro.data.Allocate(bytes, 64)) return false;
      if (!r.Raw(ro.data.Data(), bytes)) return false;
    }
  }
  // This sequence of tables is the file order, not a slip in numbering; the last line of
  // WriteFields must keep the same one.
  return ReadTable(r, table1) && ReadTable(r, table3) && ReadTable(r, table2) && ReadTable(r, table0);
}

bool DnnModel::SaveToFile(const char* path) const {
  if (!path) return false;
  NStream::CSequentialOutputFile file;
  if (!file.Open(path)) return false;
  // Flush is part of the result, so a write error that appears only when buffered data goes out
  // still returns false.
  return SaveBin(file) && file.Flush();
}

bool DnnModel::SaveToStream(NStream::CSequentialOutputStream& stream) const {
  if (!stream.IsOpen()) return false;
  return SaveBin(stream);
}

bool DnnModel::SaveBin(NStream::CSequentialOutputStream& stream) const {
  // The model is checked before the first byte goes out, so one refused here leaves the stream as
  // it was. A failure later in WriteFields can leave a partial file behind.
  if (!stream.IsOpen() || !IsValidForSave()) return false;
  return WriteFields(stream);
}

bool DnnModel::WriteFields(NStream::CSequentialOutputStream& stream) const {
  FieldWriter w(stream);
  if (!w.Raw(header.magic, 4) || !w.U32(header.formatVersion) || !w.String(version)) return false;
  if (!w.Count(operators.size())) return false;
  for (const DnnOperator& op : operators) {
    if (!w.String(op.name) || !w.I32(op.kind) || !w.List(op.weights) || !w.List(op.inputs) || !w.List(op.outputs))
      return false;
    if (!w.List(op.wsLayouts.inLayoutKinds) || !w.List(op.wsLayouts.outLayoutKinds) || !w.I32(op.wsLayoutsHash))
      return false;
    if (!WriteParams(w, op)) return false;
    if (op.kind == OperatorKindCustom) {
      // The reader picks the class from the stored type id, so the object must exist and report
      // that same id. Otherwise its block would be handed to another type's LoadBin.
      if (!op.customOp || op.customOp->GetTypeId() != op.params.CustomParams.customOpTypeId) return false;
      if (!op.customOp->SaveBin(stream)) return false;
    }
  }
  if (!w.List(inputs) || !w.List(outputs)) return false;
  if (!w.List(wsLayouts.inLayoutKinds) || !w.List(wsLayouts.outLayoutKinds)) return false;
  if (!w.Count(readWriteOperands.size())) return false;
  for (const DnnReadWriteOperand& rw : readWriteOperands)
    if (!WriteDesc(w, rw.name, rw.desc)) return false;
  if (!w.Count(readOnlyOperands.size())) return false;
  for (const DnnReadOnlyOperand& ro : readOnlyOperands) {
    if (!WriteDesc(w, ro.name, ro.desc)) return false;
    // The size counts only when there is a buffer, so an operand with a nonzero size but no data
    // is written with a count of 0.
    const uint64_t bytes = ro.data.Data() ? ro.data.size : 0;
    if (!w.Count(bytes)) return false;
    if (bytes && !w.Raw(ro.data.Data(), bytes)) return false;
  }
  return WriteTable(w, table1) && WriteTable(w, table3) && WriteTable(w, table2) && WriteTable(w, table0);
}

}  // namespace velk::dnn::NDnnModel
