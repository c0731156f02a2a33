/*
 * Exercises the file wrapper and input streams on real files in a temporary folder, then the
 * thread, signal, time and trace helpers. The file tests share a fixture that makes the folder
 * before a test and deletes it with its contents afterwards. Inside a test the steps build on one
 * another, so the order of the calls matters: a file is written, reopened, renamed and then
 * expected in the listing.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxThread.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/ImageFiles.h"

namespace ky2d {
namespace {

class VxFileTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testing::makeTempFolder("files"); }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string folder;
};

TEST_F(VxFileTest, FilesReportFailuresWithoutThrowing) {
  const std::string path = folder + "/a.bin";
  VxFile file(path.c_str());
  EXPECT_TRUE(file.atEnd()) << "a closed file is at its end";
  char buffer[8];
  EXPECT_EQ(file.read(buffer, 8), -1);
  EXPECT_EQ(file.write("x", 1), -1);
  EXPECT_EQ(file.tell(), -1);
  EXPECT_EQ(file.size(), -1);
  EXPECT_FALSE(file.close());
  EXPECT_FALSE(file.seek(0, SEEK_SET));
  ASSERT_TRUE(file.open("wb"));
  EXPECT_FALSE(file.open("wb")) << "already open";
  EXPECT_EQ(file.write("hello", 5), 5);
  EXPECT_TRUE(file.flush());
  // The size comes from the path, so the five bytes show up here because of the flush just before.
  EXPECT_EQ(file.size(), 5);
  EXPECT_TRUE(file.close());
  ASSERT_TRUE(file.open("rb"));
  // Asking for 8 bytes of a 5-byte file gives a short count, not an error.
  EXPECT_EQ(file.read(buffer, 8), 5);
  EXPECT_TRUE(file.atEnd());
  EXPECT_TRUE(file.seek(1, SEEK_SET));
  EXPECT_EQ(file.tell(), 1);
  file.close();
  EXPECT_TRUE(file.exists());
  EXPECT_EQ(VxFile::fileSize(path.c_str()), 5);
  EXPECT_TRUE(VxFile::renameFile(path.c_str(), (folder + "/b.bin").c_str()));
  EXPECT_FALSE(VxFile::fileExists(path.c_str()));
  EXPECT_EQ(VxFile::fileSize(path.c_str()), -1);

  EXPECT_TRUE(VxFile::makeDirectory(folder.c_str())) << "an existing path is left alone";
  EXPECT_TRUE(VxFile::makeDirectory((folder + "/sub").c_str()));
  EXPECT_FALSE(VxFile::makeDirectory((folder + "/x/y/z").c_str())) << "one level only";
  testing::writeBytes(folder + "/sub/c.txt", "c");
  std::vector<std::string> listed;
  EXPECT_TRUE(VxFile::listFiles(folder.c_str(), listed));
  // The system lists entries in no fixed order, hence the sort; the sub folder itself is not
  // reported, just the file in it.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{folder + "/b.bin", folder + "/sub/c.txt"}));
  EXPECT_FALSE(VxFile::listFiles("", listed));
  EXPECT_FALSE(VxFile::listFiles((folder + "/none").c_str(), listed));
}

TEST_F(VxFileTest, InputStreamsTakeAbsolutePathsAndFileUrlsOnly) {
  testing::writeBytes(folder + "/s.txt", "0123456789");
  struct Case {
    std::string path;
    bool made;
  };
  // Creation judges the text alone, so the last case yields a stream though no such file exists.
  const Case cases[] = {
      {folder + "/s.txt", true},
      {"file://" + folder + "/s.txt", true},
      {"s.txt", false},
      {"", false},
      {"file://s.txt", false},
      {folder + "/file://x", true},  // "file://" further on: the whole absolute path
  };
  for (const Case& c : cases) {
    std::unique_ptr<VxInstreamFile> stream(VxInstreamFile::create(c.path.c_str()));
    EXPECT_EQ(stream != nullptr, c.made) << c.path;
  }
  std::unique_ptr<VxInstreamFile> stream(VxInstreamFile::create(("file://" + folder + "/s.txt").c_str()));
  ASSERT_TRUE(stream->open());
  EXPECT_EQ(stream->size(), 10);
  EXPECT_EQ(stream->seek(4, SEEK_SET), 4);
  char two[2];
  EXPECT_EQ(stream->read(two, 2), 2);
  EXPECT_EQ(two[0], '4');
  // stdio lets a seek go beyond the end of a file, so the test asks merely for a position that is
  // not negative.
  EXPECT_EQ(stream->seek(100000, SEEK_SET) >= 0, true);
}

// Blocks in run until the test signals the gate, which keeps the thread alive while a second start
// is tried. A run uses up one signal, so a restart needs another or join would not return.
class Counter : public VxRunnable {
 public:
  void run(VxThread*, std::shared_ptr<void>&) override {
    gate.wait();
    ++runs;
  }
  VxSignal gate{0};
  std::atomic<int> runs{0};
};

TEST(VxThreadTest, ThreadsSignalTheirEndAndRefuseASecondStart) {
  Counter counter;
  VxThread thread(&counter, nullptr);
  ASSERT_TRUE(thread.start());
  EXPECT_FALSE(thread.start()) << "a handle is held";
  counter.gate.signal();
  thread.join();
  EXPECT_EQ(counter.runs.load(), 1);
  EXPECT_FALSE(thread.isRunning());
  ASSERT_TRUE(thread.start()) << "idle again after join";
  counter.gate.signal();
  thread.join();
  EXPECT_EQ(counter.runs.load(), 2);

  VxThread empty(nullptr, nullptr);
  ASSERT_TRUE(empty.start());
  empty.join();  // returns: the thread still signals its end

  // Two signals let two waits pass.
  VxSignal signal(0);
  std::atomic<int> passed{0};
  std::thread w1([&] { signal.wait(); ++passed; });
  std::thread w2([&] { signal.wait(); ++passed; });
  signal.signal();
  signal.signal();
  w1.join();
  w2.join();
  EXPECT_EQ(passed.load(), 2);
}

TEST(VxThreadTest, TimeStrings) {
  EXPECT_EQ(vxbuild_time_string(), "20190610111048");
  const std::string now = vxcurrent_time_string();
  EXPECT_EQ(now.size(), 14u);
  EXPECT_TRUE(std::all_of(now.begin(), now.end(), ::isdigit));
  const std::int64_t a = vxcurrent_time_ms();
  // A clock value in seconds would be about a thousand times smaller and fail this bound.
  EXPECT_GT(a, 1500000000000LL);
  {
    // Both scopes must be alive at the query, which asks for the nesting of this thread; the block
    // ends them together.
    VxTraceScope outer("outer");
    VxTraceScope inner("inner");
    EXPECT_GE(VxTraceScope::nestingOf(VxTraceScope::currentThreadId()), 2);
  }
}

}  // namespace
}  // namespace ky2d
