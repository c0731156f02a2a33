// Model records, connectivity, validation, execution order and the graph view's edits.
#include <gtest/gtest.h>

#include <sstream>

#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn::NDnnOperator;
using dnn::NDnnModel::DnnModelGraph;
using dnn::NDnnModel::IndexList;

// Builds small models by hand and checks what validation, execution ordering, graph edits and the
// DOT dump make of them. Act and Chain supply ReLU operators and a shared four-operand model,
// while ModelBuilder numbers operands and operators in the order they are added, which is what the
// literal indices rely on. Cases that expect a refusal set the inputs and outputs and call
// Validate themselves; others go through Finish before querying the model. A LogCapture is opened
// just before the calls whose messages matter, so earlier output does not reach the checks.
DnnOperator Act(std::vector<int32_t> in, std::vector<int32_t> out) {
  DnnOperator op = ModelBuilder::Op(OperatorKindActivation, std::move(in), std::move(out));
  op.params.ActivationParams = {ActivationKindReLU, 0, 0};
  return op;
}

// op0: 0 -> 1, op1: 1 -> 2, op2: 0 -> 3 (an operator whose result no output needs).
ModelBuilder Chain() {
  // Inputs and outputs stay unset so that each caller chooses them: with output 2 the third
  // operator is dead, while with derived outputs operand 3 counts as well.
  ModelBuilder b;
  for (int i = 0; i < 4; ++i) b.RW({1, 2, 2, 2});
  b.Add(Act({0}, {1}));
  b.Add(Act({1}, {2}));
  b.Add(Act({0}, {3}));
  return b;
}

TEST(ModelRecords, NewModelsCopiesAndClear) {
  DnnModel m;
  EXPECT_FALSE(m.IsLoaded());
  EXPECT_EQ(std::memcmp(m.header.magic, "VELK", 4), 0);
  EXPECT_EQ(m.header.formatVersion, 3u);

  DnnModel a = SampleModel();
  DnnModel b = a;
  // XOR with 0xFF changes the byte whatever it held, so the equality below can hold only if both
  // models see the same storage.
  b.readOnlyOperands[0].data.Data()[0] ^= 0xFF;
  EXPECT_EQ(a.readOnlyOperands[0].data.Data()[0], b.readOnlyOperands[0].data.Data()[0]);  // the block is shared
  // Index lists are plain vectors and are copied with the model, so this edit must not show in the
  // source model.
  b.operators[0].inputs.push_back(3);
  EXPECT_EQ(a.operators[0].inputs.size(), 1u);
  // Comparing shared pointers compares addresses: both copies refer to one custom operator object,
  // not to two equal ones.
  EXPECT_EQ(b.operators[2].customOp, a.operators[2].customOp);
  b.Clear();
  EXPECT_FALSE(b.IsLoaded());
  EXPECT_EQ(b.table1, a.table1);

  LogCapture log;
  // The two negative answers differ: -1 is a valid operand that no operator writes, -2 an index
  // outside the table. The size used below is the first index past the end.
  EXPECT_EQ(a.GetProducingOperator(a.inputs[0]), -1);
  const int32_t n = static_cast<int32_t>(a.readWriteOperands.size());
  EXPECT_EQ(a.GetProducingOperator(n), -2);
  EXPECT_TRUE(log.Contains("Illegal read-write operand index: " + std::to_string(n)));

  auto custom = CreateCustomOperator(kCustomTypeScaleChannel);
  DnnOperator op(custom);
  op.outputs = {0};
  // Overwrites the type id the constructor took from the attached operator. AddOperator must then
  // answer -1 and leave the list at its old length.
  op.params.CustomParams.customOpTypeId = 999;
  const size_t before = a.operators.size();
  EXPECT_EQ(a.AddOperator(op), -1);
  EXPECT_EQ(a.operators.size(), before);
}

TEST(ModelValidation, ConnectivityWarnsAndRefuses) {
  {
    // The only output is the only input and no operator reads it: two warnings, still valid.
    ModelBuilder b;
    for (int i = 0; i < 3; ++i) b.RW({1, 1, 1, 1});
    b.Add(Act({1}, {2}));
    b.model.SetInputsOutputs({0}, {0});
    LogCapture log;
    EXPECT_TRUE(b.model.Validate(false));
    EXPECT_TRUE(log.Contains("inputs[0] (RW operand: 0) has no consuming operator"));
    EXPECT_TRUE(log.Contains("inputs[0] (RW operand: 0) directly use as output"));
  }
  {
    ModelBuilder b;
    for (int i = 0; i < 4; ++i) b.RW({1, 1, 1, 1});
    // Both operators write operand 3. The message names them by position in the operator list,
    // hence 0 and 1.
    b.Add(Act({0}, {3}));
    b.Add(Act({1}, {3}));
    b.model.SetInputsOutputs({0, 1}, {3});
    LogCapture log;
    EXPECT_FALSE(b.model.Validate(false));
    EXPECT_TRUE(log.Contains("Operand: 3 is being produced by two operators: 0 and 1")) << log.All();
    // A connectivity failure ends without the summary line that the bad activation kind below does
    // produce.
    EXPECT_FALSE(log.Contains("Invalid model"));
  }
  {
    ModelBuilder b = Chain();
    // Chain has operands 0 to 3, so 4 is the first index out of range.
    b.model.SetInputsOutputs({4}, {2});
    LogCapture log;
    EXPECT_FALSE(b.model.Validate(false));
    EXPECT_TRUE(log.Contains("Illegal read-write operand index: 4"));
  }
  {
    ModelBuilder b = Chain();
    // Activation kinds run from 0 to 9, so 10 tests the exclusive upper bound.
    b.model.operators[1].params.ActivationParams.activationKind = 10;
    b.model.SetInputsOutputs({0}, {2});
    LogCapture log;
    EXPECT_FALSE(b.model.Validate(false));
    EXPECT_TRUE(log.Contains("Illegal parameter: activationKind MUST in [0, ActivationKindCount)"));
    EXPECT_TRUE(log.Contains("Invalid model"));
  }
  {
    // A layout list that is neither empty, one entry nor one per operand is refused before anything reads it.
    ModelBuilder b = Chain();
    b.model.operators[0].wsLayouts.outLayoutKinds = {9, 9};
    b.model.SetInputsOutputs({0}, {2});
    LogCapture log;
    EXPECT_FALSE(b.model.Validate(false));
    EXPECT_TRUE(log.Contains("Number of operator output WSLayouts MUST BE 0 or 1 or #outputs"));
  }
}

TEST(ModelValidation, DerivedInputsAndOutputsAreInIndexOrder) {
  ModelBuilder b = Chain();
  // Passing true derives the lists that Chain left unset. Operand 0 has no producer and becomes
  // the input; 2 and 3 have no consumer and become outputs; 1 has both and is neither.
  ASSERT_TRUE(b.model.Validate(true));
  EXPECT_EQ(b.model.inputs, (IndexList{0}));
  EXPECT_EQ(b.model.outputs, (IndexList{2, 3}));
}

TEST(ExecutionOrder, StoredOrderOrDepthFirstFromTheOutputs) {
  ModelBuilder b = Chain();
  ASSERT_TRUE(b.Finish({0}, {2}));
  IndexList order;
  // With false, a stored order that already puts producers first is kept whole, including operator
  // 2, whose result is not needed.
  ASSERT_TRUE(b.model.FillExecutionOrder(order, false));
  EXPECT_EQ(order, (IndexList{0, 1, 2}));
  // With true the walk starts at output 2, reaches operator 1, then operator 0 through operand 1.
  // Operator 2 is never reached and drops out.
  ASSERT_TRUE(b.model.FillExecutionOrder(order, true));
  EXPECT_EQ(order, (IndexList{0, 1}));

  // Consumer stored before its producer: the producer comes first.
  ModelBuilder r;
  for (int i = 0; i < 3; ++i) r.RW({1, 2, 2, 2});
  r.Add(Act({1}, {2}));
  r.Add(Act({0}, {1}));
  ASSERT_TRUE(r.Finish({0}, {2}));
  EXPECT_FALSE(r.model.IsExecutionOrdered());
  // False does not force the stored order: since it is not executable here, the result is the
  // sorted one.
  ASSERT_TRUE(r.model.FillExecutionOrder(order, false));
  EXPECT_EQ(order, (IndexList{1, 0}));

  // Two operators feeding each other: the walk fails without a message.
  ModelBuilder c;
  for (int i = 0; i < 3; ++i) c.RW({1, 2, 2, 2});
  DnnOperator e = ModelBuilder::Op(OperatorKindElementWise, {0, 2}, {1});
  e.params.ElementWiseParams.elementWiseKind = ElementWiseKindSum;
  c.Add(e);
  c.Add(Act({1}, {2}));
  c.model.SetInputsOutputs({0}, {2});
  // Called directly, with its result ignored, instead of Finish, so that the cyclic model still
  // gets as far as the ordering call.
  DnnModelGraph(c.model.operators, c.model.inputs, c.model.outputs, c.model.readWriteOperands).CheckConnectivity(false);
  // Opened after the connectivity check, so that only messages from the walk itself could break
  // the empty-log expectation.
  LogCapture log;
  EXPECT_FALSE(c.model.FillExecutionOrder(order, true));
  EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST(ModelGraph, ReplaceRemoveAndWorkSpaceLayouts) {
  ModelBuilder b;
  for (int i = 0; i < 6; ++i) b.RW({1, 2, 2, 2});
  DnnOperator e = ModelBuilder::Op(OperatorKindElementWise, {2, 5}, {3});
  e.params.ElementWiseParams.elementWiseKind = ElementWiseKindSum;
  b.Add(Act({0}, {2}));
  b.Add(Act({1}, {5}));
  b.Add(e);
  b.Add(Act({3}, {4}));
  ASSERT_TRUE(b.Finish({0, 1}, {4}));
  // The graph edits the model's own lists, so its changes are read back through the model below.
  DnnModelGraph graph(b.model.operators, b.model.inputs, b.model.outputs, b.model.readWriteOperands);
  // Operator 2 read {2, 5}. Replacing 2 by 5 would give {5, 5}, and the duplicate is merged into a
  // single entry.
  ASSERT_TRUE(graph.ReplaceOperand(2, 5));
  EXPECT_EQ(b.model.operators[2].inputs, (IndexList{5}));

  IndexList flags(5, 0);
  EXPECT_FALSE(graph.RemoveRWOperands(flags));  // one entry short: nothing changes
  EXPECT_EQ(b.model.readWriteOperands.size(), 6u);
  // The list needs one flag per operand, six here, and a non-zero flag asks for removal.
  flags.assign(6, 0);
  flags[0] = 1;  // still read by operator 0
  LogCapture log;
  EXPECT_FALSE(graph.RemoveRWOperands(flags));
  EXPECT_TRUE(log.Contains("Input operand: 0 is not mappable")) << log.All();

  ModelBuilder w;
  for (int i = 0; i < 4; ++i) w.RW({1, 2, 2, 2});
  // Two independent operators, each with its own model input and output, agree on layout 10. The
  // model's lists then shrink to one entry that stands for all operands, not one per operand.
  DnnOperator a = Act({0}, {2}), c = Act({1}, {3});
  a.wsLayouts.inLayoutKinds = a.wsLayouts.outLayoutKinds = {10};
  c.wsLayouts.inLayoutKinds = c.wsLayouts.outLayoutKinds = {10};
  w.Add(a);
  w.Add(c);
  ASSERT_TRUE(w.Finish({0, 1}, {2, 3}));
  ASSERT_TRUE(w.model.FillModelWSLayouts());
  EXPECT_EQ(w.model.wsLayouts.inLayoutKinds, (IndexList{10}));
  EXPECT_EQ(w.model.wsLayouts.outLayoutKinds, (IndexList{10}));
}

TEST(ModelDot, WritesOperatorTablesOperandEllipsesAndEdges) {
  ModelBuilder b;
  const int in = b.RW({1, 1, 3, 3}), out = b.RW({1, 1, 3, 3});
  DnnOperator op = ModelBuilder::Op(OperatorKindConv2D, {in}, {out},
                                    {b.RO(std::vector<float>(9, 1.0f), {1, 1, 3, 3}), b.RO({0.0f}, {1})}, 9);
  op.name = "conv";
  // A 3x3 window with explicit pads of 1, stride 1 and dilation 1 keeps the size: (3 + 2 - 3) / 1
  // + 1 = 3. The last four values are one input channel, one output channel, one group and a bias,
  // matching the two weights; the dump titles this a DwConv2D.
  op.params.Conv2DParams = {0, 0, 0, {3, 3, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 1, 1, 1};
  b.Add(op);
  ASSERT_TRUE(b.Finish({in}, {out}));
  std::ostringstream os;
  ASSERT_TRUE(b.model.DumpDot(os, 1));
  const std::string dot = os.str();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Indent level 1 shifts the graph by four spaces, which the closing brace must match too.
  EXPECT_EQ(dot.rfind("    digraph Velk {\n        node [fontname=\"Courier\"]\n", 0), 0u) << dot;
  EXPECT_NE(dot.find("<b><u>Op[<font color=\"red\">0</font>]: <font color=\"#CA5237\">DwConv2D3x3s1p1</font>"),
            std::string::npos) << dot;
  EXPECT_NE(dot.find("<b>Name: <font color=\"#5A37CA\">conv</font></b><br/>"), std::string::npos);
  EXPECT_NE(dot.find("<b>WSLayoutHash: 9(NCHW) </b>"), std::string::npos);
  EXPECT_NE(dot.find("<td port=\"p2\" rowspan=\"4\" bgcolor=\"#A07F37\">"), std::string::npos);
  EXPECT_NE(dot.find("Operand_0 [shape=ellipse, style=filled, color=\"#37A058\""), std::string::npos);
  EXPECT_NE(dot.find("<u>T[0] (Input[0])</u><br/>Shape[NCHW]: 1,1,3,3</b> >];"), std::string::npos);
  EXPECT_NE(dot.find("Operand_0 -> \"Operator_0\":p0;"), std::string::npos);
  EXPECT_NE(dot.find("\"Operator_0\":p0 -> Operand_1;"), std::string::npos);
  EXPECT_NE(dot.find("T[1] (Output[0])"), std::string::npos);
  EXPECT_EQ(dot.substr(dot.size() - 6), "    }\n");
  DnnModel empty;
  EXPECT_FALSE(empty.DumpDot(os));
}

// op0, a ReLayout without a name: 0 -> 1; op1: 1 -> 2. Operand 0 is model input 0 and also model output 1 (set
// directly: the dump takes any model); operand 2 is model output 0.
TEST(ModelDot, ReLayoutFillUnnamedOperatorsSharedOperandsAndOrderLists) {
  ModelBuilder b;
  for (int i = 0; i < 3; ++i) b.RW({1, 2, 2, 2});
  DnnOperator relayout = ModelBuilder::Op(OperatorKindReLayout, {0}, {1});
  relayout.wsLayouts.inLayoutKinds = {9};
  relayout.wsLayouts.outLayoutKinds = {10};
  b.Add(relayout);
  DnnOperator act = Act({1}, {2});
  act.name = "act";
  b.Add(act);
  b.model.inputs = {0};
  // The position in this list gives the label: operand 2 is Output[0] and operand 0 is Output[1],
  // besides being Input[0].
  b.model.outputs = {2, 0};

  std::ostringstream all;
  ASSERT_TRUE(b.model.DumpDot(all));
  const std::string dot = all.str();
  EXPECT_EQ(dot.rfind("digraph Velk {\n    node [fontname=\"Courier\"]\n    Operator_0 [\n        shape=none;\n"
                      "    style=filled, fillcolor=\"#00BFFF\";\n        label=<<table ", 0), 0u) << dot;
  // Equal first and last positions mean the fill colour occurs once; the prefix test above has
  // already shown that it occurs.
  EXPECT_EQ(dot.find("fillcolor=\"#00BFFF\""), dot.rfind("fillcolor=\"#00BFFF\"")) << "only the ReLayout is filled";
  EXPECT_NE(dot.find("<b>Name: <font color=\"#5A37CA\"> - </font></b><br/>"), std::string::npos) << dot;
  EXPECT_NE(dot.find("<b>Name: <font color=\"#5A37CA\">act</font></b><br/>"), std::string::npos) << dot;
  EXPECT_NE(dot.find("Operand_0 [shape=ellipse, style=filled, color=\"#37A058\", fillcolor=\"#37A058\", "
                     "fontcolor=white, label = < <b><u>T[0] (Input[0]) (Output[1])</u><br/>"),
            std::string::npos) << dot;
  EXPECT_NE(dot.find("Operand_1 [shape=ellipse, style=filled, color=\"#797979\""), std::string::npos) << dot;
  EXPECT_NE(dot.find("<u>T[2] (Output[0])</u>"), std::string::npos) << dot;
  EXPECT_EQ(dot.substr(dot.size() - 2), "}\n");

  // An order list decides which operators are written, and in which order.
  std::ostringstream reversed, second, none;
  ASSERT_TRUE(b.model.DumpDot(reversed, IndexList{1, 0}, 0));
  // The trailing bracket restricts the match to node definitions, since edges write the operator
  // name in quotes followed by a port.
  EXPECT_LT(reversed.str().find("Operator_1 ["), reversed.str().find("Operator_0 ["));
  ASSERT_TRUE(b.model.DumpDot(second, IndexList{1}, 0));
  // The bare name is searched here, so edges of the omitted operator would be caught as well as
  // its node.
  EXPECT_EQ(second.str().find("Operator_0"), std::string::npos);
  EXPECT_NE(second.str().find("\"Operator_1\":p0 -> Operand_2;"), std::string::npos);
  // An empty order list is refused before anything reaches the stream.
  EXPECT_FALSE(b.model.DumpDot(none, IndexList{}, 0));
  EXPECT_TRUE(none.str().empty());
}

}  // namespace
}  // namespace velk::testing
