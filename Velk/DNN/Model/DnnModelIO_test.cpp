// The model file: round trips, damaged files, and a bounded random-mutation run of the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Velk/DNN/Base/Stream.h"
#include "Velk/DNN/Operators/CustomOps/OpScaleChannel.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn::NDnnOperator;

std::vector<uint8_t> Save(const DnnModel& model) {
  NStream::CSequentialOutputMem out;
  EXPECT_TRUE(model.SaveToStream(out));
  return out.Bytes();
}

bool Load(const std::vector<uint8_t>& bytes, DnnModel& model, bool validate = true) {
  NMemory::RefCntMem block;
  if (!block.Allocate(bytes.size(), 64)) return false;
  if (!bytes.empty()) std::memcpy(block.Data(), bytes.data(), bytes.size());
  NStream::CSequentialInputMem in;
  if (!in.Open(block)) return false;
  return model.LoadFromStream(in, validate);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ModelFile, RoundTripKeepsEveryFieldAndWritesTheSameBytes) {
  const DnnModel original = SampleModel();
  const auto bytes = Save(original);
  DnnModel loaded;
  ASSERT_TRUE(Load(bytes, loaded));
  EXPECT_EQ(loaded.version, "sample-1");
  ASSERT_EQ(loaded.operators.size(), original.operators.size());
  for (size_t i = 0; i < loaded.operators.size(); ++i) {
    const auto& a = loaded.operators[i];
    const auto& b = original.operators[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.inputs, b.inputs);
    EXPECT_EQ(a.outputs, b.outputs);
    EXPECT_EQ(a.weights, b.weights);
    EXPECT_EQ(a.wsLayouts, b.wsLayouts);
    EXPECT_EQ(a.wsLayoutsHash, b.wsLayoutsHash);
    EXPECT_EQ(std::memcmp(&a.params, &b.params, sizeof a.params), 0) << "operator " << i;
  }
  const auto* sc = dynamic_cast<OpScaleChannel*>(loaded.operators[2].customOp.get());
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->GetParams().numAxes, 4u);
  ASSERT_EQ(loaded.readOnlyOperands.size(), original.readOnlyOperands.size());
  for (size_t i = 0; i < loaded.readOnlyOperands.size(); ++i) {
    const auto& a = loaded.readOnlyOperands[i].data;
    const auto& b = original.readOnlyOperands[i].data;
    ASSERT_EQ(a.size, b.size);
    EXPECT_EQ(std::memcmp(a.Data(), b.Data(), a.size), 0);
  }
  EXPECT_EQ(loaded.table0, original.table0);
  EXPECT_EQ(loaded.table1, original.table1);
  EXPECT_EQ(Save(loaded), bytes);
}

TEST(ModelFile, FileRoundTripThroughTheFileSystem) {
  const auto dir = std::filesystem::temp_directory_path() / "velk_model_file";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "m.velk").string();
  const DnnModel original = SampleModel();
  ASSERT_TRUE(original.SaveToFile(path.c_str()));
  DnnModel loaded;
  ASSERT_TRUE(loaded.LoadFromFile(path.c_str(), true));
  EXPECT_EQ(Save(loaded), Save(original));
  EXPECT_FALSE(loaded.LoadFromFile((dir / "missing.velk").string().c_str(), true));
  EXPECT_FALSE(loaded.LoadFromFile(nullptr, true));
  std::filesystem::remove_all(dir);
}

TEST(ModelFile, TablesAreWrittenInKeyOrderAndRepeatedKeysKeepTheLast) {
  DnnModel model = SampleModel();
  auto bytes = Save(model);
  // table0 is the last field: rewrite it as two entries with the key "a" listed twice, then "b" before them.
  const size_t table0At = bytes.size() - (4 + (4 + 1 + 4 + 8) + (4 + 1 + 4 + 4));
  std::vector<uint8_t> tail = {3, 0, 0, 0,                    // three entries
                               1, 0, 0, 0, 'b', 1, 0, 0, 0, 9, 0, 0, 0,   // "b": [9]
                               1, 0, 0, 0, 'a', 1, 0, 0, 0, 1, 0, 0, 0,   // "a": [1]
                               1, 0, 0, 0, 'a', 1, 0, 0, 0, 2, 0, 0, 0};  // "a": [2]
  bytes.resize(table0At);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  DnnModel loaded;
  ASSERT_TRUE(Load(bytes, loaded));
  EXPECT_EQ(loaded.table0, (dnn::NDnnModel::IndexTable{{"a", {2}}, {"b", {9}}}));
  const auto again = Save(loaded);
  const std::vector<uint8_t> sorted = {2, 0, 0, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0, 2, 0, 0, 0,
                                       1, 0, 0, 0, 'b', 1, 0, 0, 0, 9, 0, 0, 0};
  EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), again.end() - sorted.size()));
}

TEST(ModelFile, DamagedFilesAreRefusedWithTheirMessage) {
  const auto good = Save(SampleModel());
  // Offsets in the sample file: magic 0, version 4, model version string 8 (4 + 8 bytes), operator count 20,
  // then the first operator: name length 24.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;  // expected log text, or "" for none
  };
  const Case cases[] = {
      {"three bytes", [](auto& b) { b.resize(3); }, ""},
      {"wrong magic", [](auto& b) { b[0] = 'X'; }, "Illegal parameter: Incorrect model file header"},
      {"version 2", [](auto& b) { PutU32(b, 4, 2); }, "Illegal parameter: Incorrect model format version"},
      {"huge operator count", [](auto& b) { PutU32(b, 20, 0xFFFFFFFFu); }, "operator count exceeds"},
      {"huge name length", [](auto& b) { PutU32(b, 24, 0x7FFFFFF0u); }, ""},
      {"huge version length", [](auto& b) { PutU32(b, 8, 0xFFFFFFF0u); }, ""},
      {"kind 21", [](auto& b) { PutU32(b, 24 + 4 + 5, 21); }, "Illegal parameter: kind MUST in [0, OperatorKindCount)"},
      {"truncated weights", [](auto& b) { b.resize(b.size() - 200); }, ""},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    LogCapture log;
    DnnModel model;
    EXPECT_FALSE(Load(bytes, model)) << c.name;
    if (*c.message) {
      EXPECT_TRUE(log.Contains(c.message)) << c.name << ": " << log.All();
    }
  }
}

TEST(ModelFile, EveryTruncationFailsCleanly) {
  const auto good = Save(SampleModel());
  LogCapture quiet(false);
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    DnnModel model;
    ASSERT_FALSE(Load(bytes, model)) << "prefix of " << n << " bytes";
  }
}

TEST(ModelFile, ReaderChecksFieldsAsTheyAreRead) {
  ModelBuilder b;
  const int in = b.RW({1, 2, 4, 4}), out = b.RW({1, 2, 4, 4});
  DnnOperator op = ModelBuilder::Op(OperatorKindCrop, {in, in}, {out});
  op.params.CropParams.axis = 2;
  b.Add(op);
  b.model.SetInputsOutputs({in}, {out});
  auto bytes = Save(b.model);
  // The crop record: name(4) kind(4) weights(4) inputs(4+8) outputs(4+4) layouts(4+4) hash(4) act(12) axis(4)
  // then the offsets count.
  const size_t opAt = 4 + 4 + 4 + 4;
  const size_t offsetsAt = opAt + 4 + 4 + 4 + 12 + 8 + 8 + 4 + 12 + 4;
  {
    auto damaged = bytes;
    PutU32(damaged, offsetsAt, 9);
    LogCapture log;
    DnnModel m;
    EXPECT_FALSE(Load(damaged, m));
    EXPECT_TRUE(log.lines.empty()) << log.All();
  }
  {
    auto damaged = bytes;
    // inLayoutKinds count 1 with a value of 25 (replace the empty list by one entry)
    std::vector<uint8_t> list = {1, 0, 0, 0, 25, 0, 0, 0};
    const size_t layoutsAt = opAt + 4 + 4 + 4 + 12 + 8;
    damaged.erase(damaged.begin() + layoutsAt, damaged.begin() + layoutsAt + 4);
    damaged.insert(damaged.begin() + layoutsAt, list.begin(), list.end());
    LogCapture log;
    DnnModel m;
    EXPECT_FALSE(Load(damaged, m));
    EXPECT_TRUE(log.Contains("Illegal parameter: inLayoutKind MUST in [0, TensorLayoutKindCount)")) << log.All();
  }
}

TEST(ModelFile, CustomOperatorsNeedARegisteredTypeAndAWholeBlock) {
  const auto good = Save(SampleModel());
  // The ScaleChannel operator is the third one; find its type id 998 after kind 20 and patch it.
  std::vector<uint8_t> id998 = {0xE6, 0x03, 0, 0};
  auto at = std::search(good.begin(), good.end(), id998.begin(), id998.end());
  ASSERT_NE(at, good.end());
  const size_t idAt = static_cast<size_t>(at - good.begin());
  {
    auto bytes = good;
    PutU32(bytes, idAt, 999);
    LogCapture log;
    DnnModel m;
    EXPECT_FALSE(Load(bytes, m));
    EXPECT_TRUE(log.Contains("Failed to create custom operator typeId: 999")) << log.All();
  }
  {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idAt + 4 + 12));
    LogCapture log;
    DnnModel m;
    EXPECT_FALSE(Load(bytes, m));
    EXPECT_TRUE(log.Contains("LoadBin() failed for customOp typeId: 998")) << log.All();
  }
  {
    DnnModel model = SampleModel();
    model.operators[2].customOp.reset();
    NStream::CSequentialOutputMem out;
    EXPECT_FALSE(model.SaveToStream(out));
  }
}

TEST(ModelFile, WeightBytesThatDoNotMatchTheShapeFailTheCompile) {
  DnnModel model = SampleModel();
  // Shorten the fully connected weights by one float: the file loads (its counts are consistent), the compile
  // refuses the operator with a line naming the mismatch.
  auto& w = model.readOnlyOperands[3];
  w.data.size -= 4;
  const auto bytes = Save(model);
  DnnModel loaded;
  ASSERT_TRUE(Load(bytes, loaded));
  LogCapture log;
  Runner run;
  EXPECT_FALSE(run.Compile(loaded));
  EXPECT_TRUE(log.Contains("holds 2044 bytes, its shape needs 2048")) << log.All();
  EXPECT_TRUE(log.Contains("Failed to compile kernel for operator")) << log.All();
}

// Flips, overwrites and truncates bytes of a valid file at random and runs whatever still loads. Nothing may
// crash or read outside its buffers (the sanitizer build checks the latter).
TEST(ModelFile, RandomMutationsNeverCrashTheReaderOrTheEngine) {
  const auto good = Save(SampleModel());
  LogCapture quiet(false);
  uint32_t s = 12345;
  auto next = [&]() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  // A fixed number of mutations, so every machine runs the same ones whatever its speed.
  int loadedCount = 0;
  int compiledCount = 0, ranCount = 0;
  for (int iter = 0; iter < 50000; ++iter) {
    auto bytes = good;
    const int edits = 1 + next() % 4;
    for (int e = 0; e < edits; ++e) {
      // Most edits go to the records before the weight bytes, where the structure is.
      const size_t span = next() % 4 ? std::min<size_t>(bytes.size(), 900) : bytes.size();
      const size_t at = next() % span;
      switch (next() % 5) {
        case 0: bytes[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
        case 1: bytes[at] = static_cast<uint8_t>(next()); break;
        case 2: bytes[at] = 0xFF; break;
        case 3: if (at + 4 <= bytes.size()) PutU32(bytes, at, next() % 2 ? 0 : 0x7FFFFFFFu); break;
        case 4: bytes.resize(at + 1); break;
      }
    }
    DnnModel model;
    if (!Load(bytes, model)) continue;
    ++loadedCount;
    Runner run;
    if (!run.Compile(model)) continue;
    ++compiledCount;
    // Run only what stays small: a mutated size may ask for gigabytes, which is the host's to refuse.
    bool small = true;
    for (const auto& rw : run.compilation.mModel.readWriteOperands) small = small && rw.desc.shape.Count64() <= (1 << 20);
    if (!small) continue;
    for (size_t i = 0; i < model.inputs.size(); ++i) {
      const auto& d = run.compilation.mModel.readWriteOperands[run.compilation.mModel.inputs[i]].desc;
      if (d.shape.mSize < 1) continue;
      (void)run.SetInput(i, d.shape, Random(static_cast<size_t>(d.shape.Count64()), iter));  // may refuse odd shapes
    }
    (void)run.Run();  // any result is fine; it must only return
    ++ranCount;
  }
  EXPECT_GT(loadedCount, 0);
  EXPECT_GT(ranCount, 0);
  std::printf("mutations: %d loaded, %d compiled, %d ran\n", loadedCount, compiledCount, ranCount);
}

}  // namespace
}  // namespace velk::testing
