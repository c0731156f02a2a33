#include "Lumarch/Components/Database/KyRocksDB.h"

#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/testsupport/KyTestStoredRecord.h"
#include "platform/system/FileLogger.h"
#include "platform/system/Log.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class KyRocksDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyTestStoredRecord::registered());
    db_ = KyRocksDB::databaseAtPath((dir_.path() / "db").string());
    ASSERT_NE(db_, nullptr);
  }

  std::shared_ptr<KyTestStoredRecord> record(const std::string& name) {
    auto r = std::make_shared<KyTestStoredRecord>();
    r->name = name;
    r->cache = "live-only " + name;
    return r;
  }

  kytest::TempDir dir_;
  std::unique_ptr<KyRocksDB> db_;
};

TEST_F(KyRocksDBTest, Int32ValuesAreFourLittleEndianBytesAndShortOrLongValuesReadTheirFirstBytes) {
  db_->setInt32(1, "one");
  EXPECT_EQ(db_->dataForKey("one"), (platform::Data{1, 0, 0, 0}));
  db_->setInt32(-2, "minus");
  EXPECT_EQ(db_->dataForKey("minus"), (platform::Data{0xfe, 0xff, 0xff, 0xff}));

  const struct {
    const char* name;
    std::optional<platform::Data> stored;
    std::int32_t expected;
  } cases[] = {
      {"absent", std::nullopt, 0},
      {"two bytes", platform::Data{0x05, 0x01}, 261},
      {"empty", platform::Data{}, 0},
      {"longer", platform::Data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x04030201},
      {"minus", platform::Data{0xfe, 0xff, 0xff, 0xff}, -2},
  };
  for (const auto& c : cases) {
    const std::string key = std::string("int_") + c.name;
    db_->setNSData(c.stored, key);
    EXPECT_EQ(db_->int32ForKey(key), c.expected) << c.name;
  }
}

TEST_F(KyRocksDBTest, ObjectsStoreTheReducedCopiesOfRecordsAndNullRemoves) {
  EXPECT_TRUE(db_->objectForKey("absent").isNull());

  db_->setObject(platform::Value(platform::Value::Array{record("a"), record("b")}), "list");
  const auto list = db_->objectForKey("list");
  ASSERT_EQ(list.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto r = list.at(i).object<KyTestStoredRecord>();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->reduced);
    EXPECT_EQ(r->cache, "");
  }
  EXPECT_EQ(list.at(1).object<KyTestStoredRecord>()->name, "b");

  db_->setObject(record("root"), "one");
  EXPECT_EQ(db_->objectForKey("one").object<KyTestStoredRecord>()->name, "root");
  db_->setObject(nullptr, "one");
  EXPECT_FALSE(db_->dataForKey("one"));

  // A value that cannot be archived leaves the old value in place.
  db_->setObject(platform::Value("kept"), "text");
  db_->setObject(platform::Value(platform::Uid{3}), "text");
  EXPECT_EQ(db_->objectForKey("text"), platform::Value("kept"));
}

TEST_F(KyRocksDBTest, BytesThatAreNoArchiveReadAsNull) {
  const struct {
    const char* name;
    platform::Data bytes;
  } cases[] = {
      {"int32", platform::Data{1, 0, 0, 0}},
      {"garbage", platform::dataFromString("bplist00 but not really")},
      {"empty", platform::Data{}},
  };
  for (const auto& c : cases) {
    db_->setNSData(c.bytes, c.name);
    EXPECT_TRUE(db_->objectForKey(c.name).isNull()) << c.name;
  }
}

TEST_F(KyRocksDBTest, ManyKeysAreLookedUpTogetherInTheirOrder) {
  db_->setObject(record("a"), "a");
  db_->setObject(record("b"), "b");
  db_->setNSData(platform::dataFromString("not an archive"), "garbage");
  db_->setObject(record("gone"), "removed");
  db_->setObject(nullptr, "removed");
  const std::vector<std::string> keys{"b", "absent", "a", "garbage", "b", "removed", "a\0ignored"s};
  const auto values = db_->objectsForKeys(keys);
  ASSERT_EQ(values.size(), keys.size());
  const char* expected[] = {"b", nullptr, "a", nullptr, "b", nullptr, "a"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto r = values[i].object<KyTestStoredRecord>();
    EXPECT_EQ(r ? r->name : "<none>", expected[i] ? expected[i] : "<none>") << i;
  }
  EXPECT_TRUE(db_->objectsForKeys({}).empty());
}

// The raw batch read gives each key what the single read gives (an empty value is a value, not an absent key), and
// its bytes read as the integers the single integer read gives.
TEST_F(KyRocksDBTest, RawValuesOfManyKeysAreThoseOfTheSingleReads) {
  db_->setInt32(-2, "minus");
  db_->setInt32(1000, "tag7");
  db_->setNSData(platform::Data{}, "empty");
  db_->setNSData(platform::Data{0x05}, "short");
  db_->setNSData(platform::Data{1, 0, 0, 0, 9, 9}, "long");
  db_->setObject(record("a"), "archive");
  db_->setInt32(3, "gone");
  db_->setNSData(std::nullopt, "gone");
  const std::vector<std::string> keys{"tag7", "absent", "minus", "empty", "short", "long", "archive", "gone",
                                      "tag7\0ignored"s, "minus"};
  const auto values = db_->dataForKeys(keys);
  ASSERT_EQ(values.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(values[i], db_->dataForKey(keys[i])) << i;
    const auto single = db_->storedInt32ForKey(keys[i]);
    EXPECT_EQ(values[i] ? std::optional(KyRocksDB::int32FromStoredBytes(*values[i])) : std::nullopt, single) << i;
  }
  EXPECT_EQ(values[0], (platform::Data{0xe8, 0x03, 0, 0}));
  EXPECT_FALSE(values[1]);
  ASSERT_TRUE(values[3]);
  EXPECT_TRUE(values[3]->empty());
  EXPECT_FALSE(values[7]);
  EXPECT_EQ(KyRocksDB::int32FromStoredBytes(*values[2]), -2);
  EXPECT_EQ(KyRocksDB::int32FromStoredBytes(*values[5]), 1);
  EXPECT_TRUE(db_->dataForKeys({}).empty());
}

TEST_F(KyRocksDBTest, RangeRemovalIsHalfOpenInByteOrder) {
  for (const char* k : {"a", "abc", "a\xff", "b", "ba", "Z"}) db_->setInt32(7, k);
  EXPECT_TRUE(db_->removeInRangeFromKey("a", "b"));
  EXPECT_TRUE(db_->compactRangeFromKey("a", "b"));
  EXPECT_EQ(db_->int32ForKey("a"), 0);
  EXPECT_EQ(db_->int32ForKey("abc"), 0);
  EXPECT_EQ(db_->int32ForKey("a\xff"), 0);
  EXPECT_EQ(db_->int32ForKey("b"), 7);
  EXPECT_EQ(db_->int32ForKey("ba"), 7);
  EXPECT_EQ(db_->int32ForKey("Z"), 7);
}

TEST_F(KyRocksDBTest, AKeyInARangeIsFoundHalfOpenInByteOrder) {
  EXPECT_FALSE(db_->hasKeyInRange("a", "b"));
  for (const char* k : {"b", "Z"}) db_->setInt32(7, k);
  EXPECT_FALSE(db_->hasKeyInRange("a", "b"));  // the end is not in it
  db_->setInt32(7, "a\xff");
  EXPECT_TRUE(db_->hasKeyInRange("a", "b"));
  EXPECT_TRUE(db_->removeInRangeFromKey("a", "b"));
  EXPECT_FALSE(db_->hasKeyInRange("a", "b"));
}

TEST_F(KyRocksDBTest, KeysEndAtTheirFirstNul) {
  db_->setInt32(9, std::string_view("tag12\0junk", 10));
  EXPECT_EQ(db_->int32ForKey("tag12"), 9);
}

TEST_F(KyRocksDBTest, ValuesSurviveClosingAndReopening) {
  db_->setObject(record("kept"), "r");
  db_->setInt32(42, "n");
  db_->flushDB();
  const auto path = db_->path();
  db_.reset();
  db_ = KyRocksDB::databaseAtPath(path);
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(db_->objectForKey("r").object<KyTestStoredRecord>()->name, "kept");
  EXPECT_EQ(db_->int32ForKey("n"), 42);
}

// Table files carry a filter of their keys (so a missing key costs no block read), and stay files that a RocksDB
// opened with its plain options reads in full.
TEST_F(KyRocksDBTest, TableFilesCarryAKeyFilterAndPlainRocksDBReadsThem) {
  for (int i = 0; i < 500; ++i) db_->setInt32(i, "key" + std::to_string(i));
  db_->flushDB();
  const auto path = db_->path();
  db_.reset();
  int tables = 0;
  for (const auto& e : fs::directory_iterator(path)) {
    if (e.path().extension() != ".sst") continue;
    ++tables;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("fullfilter.rocksdb.BuiltinBloomFilter"), std::string::npos) << e.path();
  }
  EXPECT_GE(tables, 1);

  rocksdb::DB* plain = nullptr;
  ASSERT_TRUE(rocksdb::DB::OpenForReadOnly(rocksdb::Options(), path, &plain).ok());
  std::string value;
  EXPECT_TRUE(plain->Get(rocksdb::ReadOptions(), "key499", &value).ok());
  EXPECT_EQ(value, std::string("\xf3\x01\x00\x00", 4));
  EXPECT_TRUE(plain->Get(rocksdb::ReadOptions(), "key500", &value).IsNotFound());
  delete plain;

  db_ = KyRocksDB::databaseAtPath(path);
  ASSERT_NE(db_, nullptr);
  for (int i : {0, 250, 499}) EXPECT_EQ(db_->int32ForKey("key" + std::to_string(i)), i);
  EXPECT_FALSE(db_->storedInt32ForKey("key500"));
}

// Counts the store's files whose names match `matches`.
template <typename Match>
int filesIn(const fs::path& folder, Match matches) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += matches(e.path().filename().string()) ? 1 : 0;
  return n;
}

TEST_F(KyRocksDBTest, StartsThatWriteNothingLeaveNoLogsBehindAndUnflushedRecordsSurviveACrash) {
  const fs::path path = db_->path();
  const auto isWriteAheadLog = [](const std::string& n) { return n.size() > 4 && n.ends_with(".log"); };
  const auto isInfoLog = [](const std::string& n) { return n.starts_with("LOG"); };
  db_->setInt32(7, "n");
  // A power cut after the write reached the system: the folder as it is now, log included, before any flush.
  const fs::path crashed = dir_.path() / "crashed";
  fs::copy(path, crashed, fs::copy_options::recursive);
  db_.reset();

  for (int start = 0; start < 12; ++start) {
    auto db = KyRocksDB::databaseAtPath(path.string());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->int32ForKey("n"), 7) << "start " << start;
  }
  EXPECT_EQ(filesIn(path, isWriteAheadLog), 1);
  EXPECT_LE(filesIn(path, isInfoLog), 8);

  auto recovered = KyRocksDB::databaseAtPath(crashed.string());
  ASSERT_NE(recovered, nullptr);
  EXPECT_EQ(recovered->int32ForKey("n"), 7);
  recovered->setInt32(8, "m");
  recovered.reset();
  recovered = KyRocksDB::databaseAtPath(crashed.string());
  ASSERT_NE(recovered, nullptr);
  EXPECT_EQ(recovered->int32ForKey("n"), 7);
  EXPECT_EQ(recovered->int32ForKey("m"), 8);
}

// Records written after the last flush, when the process dies: the next open replays them without writing a table
// file, the logs stay until flushRecoveredRecords() writes them out, and a second crash before that still finds
// them. Also the first write of the reopened store and a deletion survive alike.
TEST_F(KyRocksDBTest, RecordsOfACrashedRunReadAfterTwoRestartsAndTheOpenWritesNoTable) {
  const fs::path path = db_->path();
  const auto isTable = [](const std::string& n) { return n.ends_with(".sst"); };
  const auto isWriteAheadLog = [](const std::string& n) { return n.size() > 4 && n.ends_with(".log"); };
  db_->setInt32(7, "n");
  db_->setInt32(9, "gone");
  db_->setNSDataForKeys({{"gone", std::nullopt}});
  // A crash: the folder as it is after the writes reached the system, before any flush.
  const fs::path crashed = dir_.path() / "crashed";
  fs::copy(path, crashed, fs::copy_options::recursive);
  ASSERT_EQ(filesIn(crashed, isTable), 0);

  // The first restart reads the records and writes no table for them, then dies too (a copy taken while it runs).
  const fs::path crashedAgain = dir_.path() / "crashed-again";
  {
    auto first = KyRocksDB::databaseAtPath(crashed.string());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->int32ForKey("n"), 7);
    EXPECT_FALSE(first->storedInt32ForKey("gone"));
    EXPECT_EQ(filesIn(crashed, isTable), 0);
    first->setInt32(8, "m");
    fs::copy(crashed, crashedAgain, fs::copy_options::recursive);
  }

  // The second restart reads both runs' records; writing them out makes one table, and after it the logs go.
  auto second = KyRocksDB::databaseAtPath(crashedAgain.string());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->int32ForKey("n"), 7);
  EXPECT_EQ(second->int32ForKey("m"), 8);
  EXPECT_FALSE(second->storedInt32ForKey("gone"));
  EXPECT_EQ(filesIn(crashedAgain, isTable), 0);
  second->flushRecoveredRecords();
  EXPECT_EQ(filesIn(crashedAgain, isTable), 1);
  second->flushRecoveredRecords();  // once only
  EXPECT_EQ(filesIn(crashedAgain, isTable), 1);
  second.reset();
  second = KyRocksDB::databaseAtPath(crashedAgain.string());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(filesIn(crashedAgain, isWriteAheadLog), 1);
  EXPECT_EQ(second->int32ForKey("n"), 7);
  EXPECT_EQ(second->int32ForKey("m"), 8);
  EXPECT_FALSE(second->storedInt32ForKey("gone"));
}

TEST_F(KyRocksDBTest, AFreshStoreTakesLittleDisk) {
  db_->setObject(record("one"), "r");
  db_->flushDB();
  std::uintmax_t allocated = 0;
  for (const auto& e : fs::recursive_directory_iterator(db_->path())) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) allocated += std::uintmax_t(st.st_blocks) * 512;
  }
  EXPECT_LT(allocated, 2u << 20);
}

TEST(KyRocksDBOpenTest, AFolderThatCannotBeOpenedGivesNullAndLogsRocksDBsReason) {
  kytest::TempDir dir;
  const fs::path blocker = dir.path() / "not-a-folder";
  kytest::writeFile(blocker, "x");

  platform::FileLogger::Options options;
  options.directory = dir.path() / "logs";
  options.fileNamePrefix = "dbtest";
  auto logger = std::make_shared<platform::FileLogger>(options);
  platform::Log::shared().addLogger(logger);

  platform::Error error;
  EXPECT_EQ(KyRocksDB::databaseAtPath(blocker.string(), &error), nullptr);
  EXPECT_EQ(error.domain, "RocksDB");
  EXPECT_FALSE(error.message.empty());

  ASSERT_TRUE(platform::Log::shared().flush());
  platform::Log::shared().removeLogger(logger);
  std::string text;
  for (const auto& f : logger->logFilePaths()) text += kytest::readFile(f);
  EXPECT_NE(text.find(blocker.string()), std::string::npos) << text;
  EXPECT_NE(text.find(error.message), std::string::npos) << text;
}

// A copy of the program started as the last one ends: the store's lock is still held by the other process for a
// moment, and the open waits for it rather than failing.
TEST(KyRocksDBOpenTest, AStoreLockedByAnEndingProcessOpensOnceItLetsGo) {
  kytest::TempDir dir;
  const fs::path path = dir.path() / "db";
  ASSERT_NE(KyRocksDB::databaseAtPath(path.string()), nullptr);  // makes the store and its LOCK file
  int locked[2], release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only calls safe after a fork in a threaded process: hold the lock RocksDB takes until told to go (the pipe's
    // write end closed in both processes).
    ::close(release[1]);
    ::close(locked[0]);
    const int fd = ::open((path / "LOCK").c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
    char c = held ? 'y' : 'n';
    (void)!::write(locked[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  ::close(locked[1]);
  ::close(release[0]);
  char c = 0;
  ASSERT_EQ(::read(locked[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The other process ends a little later, while the open is trying.
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(release[1]);
  });
  platform::Error error;
  auto db = KyRocksDB::databaseAtPath(path.string(), &error);
  ender.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(locked[0]);
  EXPECT_NE(db, nullptr) << error.message;
}

}  // namespace
