// Graphviz text of a model: one table node per operator, one ellipse per read-write operand, edges between them.
#include <ostream>
#include <set>
#include <string>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnModel {
namespace {

// Writes a model as Graphviz text by going through the operators in a given order and printing
// each one's table node, followed by its operands and the edges to or from them. DumpDot fills in
// the stored order and indentation level when they are not given, then makes a writer for a single
// call. The writer borrows the stream and the model, and copies the model's input and output
// indices into sets for quick lookup. Text goes straight to the stream, so a failed dump leaves an
// unfinished graph there.
class DnnModelDotWriter {
 public:
  DnnModelDotWriter(std::ostream& os, const DnnModel& model, int32_t level)
      : mOs(os),
        mOuter(static_cast<size_t>(level) * 4, ' '),
        mInner(static_cast<size_t>(level + 1) * 4, ' '),
        mInputs(model.inputs.begin(), model.inputs.end()),
        mOutputs(model.outputs.begin(), model.outputs.end()),
        mModel(model) {}

  bool Dump(const IndexList& order) {
    mOs << mOuter << "digraph " << "Velk" << " {\n";
    mOs << mInner << "node [fontname=\"Courier\"]\n";
    const int32_t numOperators = static_cast<int32_t>(mModel.operators.size());
    for (int32_t o : order) {
      const int32_t opIdx = o;
      VELK_ASSERT(opIdx >= 0 && opIdx < numOperators);
      const std::string node = "Operator_" + std::to_string(o);
      mOs << mInner << node << " ";
      // The node name is already on the stream when the operator is described, so false here ends
      // the text in the middle of a statement.
      if (!OperatorNode(o)) return false;
      const auto& op = mModel.operators[o];
      for (int32_t r : op.inputs) {
        const std::string name = "Operand_" + std::to_string(r);
        mOs << mInner << name << " ";
        // An operand shared by several operators is printed again for each of them; Graphviz
        // merges statements with the same node name, so one ellipse appears. Operands used by no
        // operator in the order are not drawn.
        OperandNode(r);
        mOs << mInner << name << " -> \"" << node << "\":p0;\n";
      }
      for (int32_t r : op.outputs) {
        const std::string name = "Operand_" + std::to_string(r);
        mOs << mInner << name << " ";
        OperandNode(r);
        mOs << mInner << "\"" << node << "\":p0 -> " << name << ";\n";
      }
    }
    mOs << mOuter << "}" << "\n";
    mOs.flush();
    return true;
  }

 private:
  static std::string ShapeText(const NDnnOperand::DnnOperandDesc& d) {
    std::string s = std::string("Shape[") + NTensor::GetTensorLayoutName(d.layoutKind) + "]: ";
    // A shape without dimensions is shown as a single 0, while dimensions 1, 3 and 8 give "1,3,8".
    if (d.shape.mSize <= 0) return s + "0";
    // The second bound keeps the index within MaxTensorDim even if mSize is larger.
    for (int32_t i = 0; i < d.shape.mSize && i < MaxTensorDim; ++i) {
      if (i) s += ",";
      s += std::to_string(d.shape.mData[i]);
    }
    return s;
  }

  bool OperatorNode(int32_t o) {
    const auto& op = mModel.operators[o];
    NDnnOperator::DnnOpInfoFormatter formatter;
    // Accept fills the formatter's mTitle and mDesc, which are read further down, so it must come
    // first; nothing of the node body has been written if it fails.
    if (!op.Accept(formatter)) return false;
    mOs << "[\n" << mInner << "    shape=none;\n";
    if (op.kind == NDnnOperator::OperatorKindReLayout) mOs << "    style=filled, fillcolor=\"#00BFFF\";\n";
    mOs << mInner << "    label=<<table " << "border=\"0\" cellborder=\"1\" cellspacing=\"0\">\n";
    mOs << mInner << "    <tr>\n";
    mOs << mInner << "        <td port=\"p0\" rowspan=\"4\">";
    mOs << "<b><u>Op[" << "<font color=\"red\">" << o << "</font>]: " << "<font color=\"#CA5237\">"
        << formatter.mTitle << "</font></u></b>" << "<br/>";
    mOs << "<b>Name: <font color=\"#5A37CA\">" << (op.name.empty() ? std::string(" - ") : op.name)
        << "</font></b><br/>";
    if (!formatter.mDesc.empty())
      mOs << "<b>Desc: " << formatter.mDesc << "</b><br/>";
    else
      mOs << "<b>Desc: - </b><br/>";
    mOs << "<b>WSLayoutHash: " << op.wsLayoutsHash;
    // The number is always printed, and a layout name is added only when the value is itself a
    // valid layout kind, so the name lookup is not made for other values.
    if (NTensor::IsValidLayoutKind(op.wsLayoutsHash))
      mOs << "(" << NTensor::GetTensorLayoutName(op.wsLayoutsHash) << ")";
    mOs << " </b><br/>" << "</td>\n";
    const int32_t numROOperands = static_cast<int32_t>(mModel.readOnlyOperands.size());
    for (size_t i = 0; i < op.weights.size(); ++i) {
      const int32_t roIdx = op.weights[i];
      VELK_ASSERT(roIdx >= 0 && roIdx < numROOperands);
      const auto& w = mModel.readOnlyOperands[roIdx];
      // Port p0 belongs to the operator's own cell, where all edges attach, so weight 0 gets p1
      // and weight 1 gets p2.
      mOs << mInner << "        <td port=\"p" << i + 1 << "\" "
          << "rowspan=\"4\" bgcolor=\"#A07F37\"> <b><font color=\"white\">";
      mOs << "<u>W[" << roIdx << "]</u><br/>" << "Name: " << w.name << "<br/>" << "Type: - " << "<br/>"
          << ShapeText(w.desc);
      mOs << "</font></b></td>\n";
    }
    mOs << mInner << "    </tr></table>>;\n";
    mOs << mInner << "];\n";
    return true;
  }

  void OperandNode(int32_t r) {
    const int32_t numRWOperands = static_cast<int32_t>(mModel.readWriteOperands.size());
    const int32_t rwIdx = r;
    VELK_ASSERT(rwIdx >= 0 && rwIdx < numRWOperands);
    const bool isIn = mInputs.count(r) > 0, isOut = mOutputs.count(r) > 0;
    // The input colour wins for an operand that is both input and output, though its label still
    // lists both roles.
    const char* colour = isIn ? "\"#37A058\"" : (isOut ? "\"#7F6A9B\"" : "\"#797979\"");
    mOs << "[shape=ellipse, " << "style=filled, color=" << colour << ", fillcolor=" << colour << ", "
        << "fontcolor=white, label = < <b>" << "<u>T[" << r << "]";
    // The sets answer only whether the operand is listed; the lists are scanned again for
    // positions. With outputs {7,9}, operand 9 is labelled Output[1], and an operand listed twice
    // shows both positions.
    if (isIn)
      for (size_t i = 0; i < mModel.inputs.size(); ++i)
        if (mModel.inputs[i] == r) mOs << " (Input[" << i << "])";
    if (isOut)
      for (size_t j = 0; j < mModel.outputs.size(); ++j)
        if (mModel.outputs[j] == r) mOs << " (Output[" << j << "])";
    mOs << "</u><br/>" << ShapeText(mModel.readWriteOperands[r].desc) << "</b> >];\n";
  }

  std::ostream& mOs;
  const std::string mOuter;
  const std::string mInner;
  const std::set<int32_t> mInputs;
  const std::set<int32_t> mOutputs;
  const DnnModel& mModel;
};

}  // namespace

bool DnnModel::DumpDot(std::ostream& os) const { return DumpDot(os, 0); }

bool DnnModel::DumpDot(std::ostream& os, int32_t level) const {
  IndexList order(operators.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  return DumpDot(os, order, level);
}

bool DnnModel::DumpDot(std::ostream& os, const IndexList& order, int32_t level) const {
  // A model without operators ends here as well, because the overloads above then pass an empty
  // order.
  if (order.empty() || operators.empty() || readWriteOperands.empty()) return false;
  VELK_ASSERT(order.size() <= operators.size());
  // The writer converts the level to an unsigned width, where a negative value would become
  // enormous, so it is raised to 0 first. Level 1 indents the braces by 4 spaces and the contents
  // by 8.
  DnnModelDotWriter writer(os, *this, level < 0 ? 0 : level);
  return writer.Dump(order);
}

}  // namespace velk::dnn::NDnnModel
