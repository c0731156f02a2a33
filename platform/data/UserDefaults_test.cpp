/*
 * Checks UserDefaults against real plist files, so that what a handle reports can be compared with
 * what reached the disk. The fixture points XDG_CONFIG_HOME at a fresh temporary folder before a
 * suite is opened and puts the old value back afterwards. Its helpers read a suite's file
 * directly, poll for deferred writes and run code in forked children. The tests go from lookup and
 * conversion through write timing and observers to several processes on one suite, damaged files
 * and unusable names. The environment variable belongs to the whole process, so these tests cannot
 * run side by side in threads.
 */
#include "platform/data/UserDefaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/data/Coding.h"
#include "platform/data/PropertyList.h"

// In the sanitizer build, the children these tests fork (and end through exit handlers, which is what some tests
// check) skip the leak check at exit: it stops the world of a process forked from a threaded one and stalls for
// many seconds. The test process itself is still checked. Unused in other builds.
namespace {
// Set during static initialisation, before a test can fork. A child inherits this value while its
// own getpid() differs, which is how the hook below tells the two apart.
const pid_t gTestProcess = ::getpid();
}  // namespace
// LeakSanitizer looks this function up by its C name and skips the leak check when the result is
// nonzero.
extern "C" int __lsan_is_turned_off() { return ::getpid() != gTestProcess ? 1 : 0; }

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own config folder (XDG_CONFIG_HOME) and suite names of its own.
class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "defaults-test-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    root_ = tmpl;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because the pointer from getenv may stop being valid once setenv replaces the
    // variable.
    if (old) oldConfig_ = old;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    // A variable that was set but empty is restored as empty; only one that was absent is unset.
    if (oldConfig_) {
      ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(root_);
  }

  // The suffix is appended as text because suite names contain dots: replacing the extension of
  // "com.test.lookup" would give "com.test.plist".
  fs::path suiteFile(const std::string& suite) const { return root_ / "halcyra" / (suite + ".plist"); }
  // Reads the disk without going through a UserDefaults handle. A missing or unreadable file gives
  // a null value, on which key lookups also give null, so waitFor can poll before the file has its
  // content.
  Value fileContent(const std::string& suite) const {
    auto v = PropertyList::readFile(suiteFile(suite));
    return v ? *v : Value();
  }

  // Waits (bounded) until `cond` holds.
  static bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s) {
    // The steady clock keeps the limit unaffected by changes to the system time. The condition is
    // tested before the first sleep, so one that already holds costs no delay.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // Runs `body` in a child process and returns its exit status. The child leaves with exit() so that exit
  // handlers run, as in a real process.
  static int runChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // The child never returns into the test framework. Locals of `body` are destroyed when it
    // returns, and the exit handlers run after that.
    if (pid == 0) std::exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is reported as 128 plus its number, for example 139 for signal 11, so a
    // crashed child cannot pass for one that returned 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  fs::path root_;
  std::optional<std::string> oldConfig_;
};

TEST_F(UserDefaultsTest, StoredValuesHideRegisteredDefaultsWhichAreNeverWritten) {
  UserDefaults d("com.test.lookup");
  d.registerDefaults({{"Preference_ShowHiddenFiles", false}, {"rows", 10}, {"paths", Value(Value::Array{"~/Pictures"})}});
  EXPECT_EQ(d.integerForKey("rows"), 10);
  EXPECT_FALSE(d.boolForKey("Preference_ShowHiddenFiles"));

  d.setInteger(8, "rows");
  d.setBool(true, "Preference_ShowHiddenFiles");
  EXPECT_EQ(d.integerForKey("rows"), 8);
  ASSERT_TRUE(d.synchronize());
  // Comparing the whole dictionary, not just the two keys, shows that the registered "paths"
  // stayed out of the file.
  EXPECT_EQ(fileContent("com.test.lookup"),
            Value(Value::Dictionary{{"rows", 8}, {"Preference_ShowHiddenFiles", true}}));

  d.removeObjectForKey("rows");
  EXPECT_EQ(d.integerForKey("rows"), 10);  // back to the registered default
  ASSERT_TRUE(d.synchronize());
  EXPECT_FALSE(fileContent("com.test.lookup").contains("rows"));
  // The merged view still includes a registered key that has no stored value.
  EXPECT_EQ(d.dictionaryRepresentation().at("paths"), Value(Value::Array{"~/Pictures"}));
  EXPECT_TRUE(d.objectForKey("never set").isNull());
}

TEST_F(UserDefaultsTest, TypedGettersConvertAsSettingsCodeExpects) {
  UserDefaults d("com.test.typed");
  d.setObject(Value(Value::Dictionary{{"a", 1}}), "dict");
  d.setObject(Value(Value::Array{"x", "y"}), "strings");
  d.setObject(Value(Value::Array{"x", 1}), "mixed");
  d.setObject(Data{1, 2}, "data");
  d.setObject(" 42abc", "numeric text");
  d.setObject("yes", "yes text");
  d.setObject("disable", "word");
  d.setObject(2.75, "real");
  d.setObject(-1, "negative");

  // What each scalar getter must give for one stored value. A nullopt text means that stringForKey
  // gives nothing, which differs from an empty string.
  struct Row {
    const char* key;
    std::int64_t integer;
    bool boolean;
    double real;
    std::optional<std::string> text;
  } rows[] = {
      {"missing", 0, false, 0, std::nullopt},
      {"numeric text", 42, true, 42, " 42abc"},
      {"yes text", 0, true, 0, "yes"},
      {"word", 0, false, 0, "disable"},
      {"real", 2, true, 2.75, "2.75"},
      {"negative", -1, true, -1, "-1"},
      {"dict", 0, false, 0, std::nullopt},
  };
  // Numeric text is read after leading blanks and up to the first other character, so " 42abc"
  // counts as 42 while its text stays unchanged. Reals lose their fraction as integers (2.75 gives
  // 2), and a nonzero number is true, even -1.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(d.integerForKey(r.key), r.integer);
    EXPECT_EQ(d.boolForKey(r.key), r.boolean);
    EXPECT_EQ(d.doubleForKey(r.key), r.real);
    EXPECT_EQ(d.stringForKey(r.key), r.text);
  }
  EXPECT_EQ(d.dictionaryForKey("dict"), (Value::Dictionary{{"a", 1}}));
  EXPECT_FALSE(d.dictionaryForKey("strings"));
  EXPECT_EQ(d.stringArrayForKey("strings"), (std::vector<std::string>{"x", "y"}));
  // One element that is not a string makes the whole string array unavailable, while arrayForKey
  // still gives both elements.
  EXPECT_FALSE(d.stringArrayForKey("mixed"));
  EXPECT_EQ(d.arrayForKey("mixed")->size(), 2u);
  EXPECT_EQ(d.dataForKey("data"), (Data{1, 2}));
  EXPECT_FALSE(d.dataForKey("word"));
}

// The smallest possible archivable object. It serves only to make a Value of type Object, so its
// coder methods do nothing.
class Opaque : public Coding {
 public:
  std::string className() const override { return "Opaque"; }
  void encodeWithCoder(KeyedArchiver&) const override {}
  bool initWithCoder(KeyedUnarchiver&) override { return true; }
};

TEST_F(UserDefaultsTest, RefusesValuesAFileCannotHold) {
  UserDefaults d("com.test.refuse");
  d.setObject("kept", "k");
  EXPECT_FALSE(d.setObject(Value(std::make_shared<Opaque>()), "k"));
  // The null sits inside an otherwise valid array, so the check has to look into containers as
  // well.
  EXPECT_FALSE(d.setObject(Value(Value::Array{1, Value()}), "k"));
  EXPECT_FALSE(d.setObject(Uid{1}, "k"));
  // A refused set leaves the earlier value in place instead of clearing the key.
  EXPECT_EQ(d.stringForKey("k"), "kept");
}

TEST_F(UserDefaultsTest, AcceptedChangesSurviveTheLastHandle) {
  {
    UserDefaults d("com.test.persist");
    d.setInteger(8, "Preference_ImageRowItemCount");
    d.setObject("ünïcode ✓", "title");
  }  // no synchronize: the last handle writes on its way out
  UserDefaults again("com.test.persist");
  EXPECT_EQ(again.integerForKey("Preference_ImageRowItemCount"), 8);
  EXPECT_EQ(again.stringForKey("title"), "ünïcode ✓");
}

// A process that ends with _Exit (the face service) runs no exit handler: flushAll writes every suite first.
TEST_F(UserDefaultsTest, FlushAllWritesEverySuiteForAnEndWithoutExitHandlers) {
  // _Exit also skips the destructors of `a` and `b`, so neither they nor an exit handler can do
  // the writing. A failed flush shows up as status 1.
  const int status = runChild([] {
    UserDefaults a("com.test.flushall.a");
    UserDefaults b("com.test.flushall.b");
    a.setInteger(1, "one");
    b.setObject("two", "two");
    if (!UserDefaults::flushAll()) return 1;
    std::_Exit(0);
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(fileContent("com.test.flushall.a").valueForKey("one"), Value(1));
  EXPECT_EQ(fileContent("com.test.flushall.b").valueForKey("two"), Value("two"));
}

TEST_F(UserDefaultsTest, ABurstOfChangesBecomesOneWrite) {
  UserDefaults d("com.test.burst");
  d.setInteger(0, "warm-up");
  ASSERT_TRUE(d.synchronize());  // the folder and file exist from here on

  // Non-blocking, so that the loop that drains the events ends when none are left instead of
  // waiting for more.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Counts files renamed into the folder. A write is seen as the finished file taking its final
  // name; rewriting the file in place would raise no such event.
  ASSERT_GE(::inotify_add_watch(fd, (root_ / "halcyra").c_str(), IN_MOVED_TO), 0);
  // Fifty keys are set ten times each. The last change is i = 499, and 499 % 50 = 49, so key49
  // holding 499 means that the end of the burst has reached the file.
  for (int i = 0; i < 500; ++i) d.setInteger(i, "key" + std::to_string(i % 50));
  // The deferred write happens on its own, without synchronize.
  ASSERT_TRUE(waitFor([&] { return fileContent("com.test.burst").valueForKey("key49") == Value(499); }));
  // Writes anything still pending, so that it is counted below.
  ASSERT_TRUE(d.synchronize());

  int writes = 0;
  // The buffer is read as inotify_event structures and needs their alignment.
  alignas(inotify_event) char buf[4096];
  // One read can return several events of different lengths. Each is a header followed by `len`
  // bytes of name, so the step to the next one is the sum of both.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      if (ev->len && std::string(ev->name) == "com.test.burst.plist") ++writes;
      p += sizeof(inotify_event) + ev->len;
    }
  }
  ::close(fd);
  // One deferred write for the burst; a second only if the burst outlasted the write delay on a slow machine.
  EXPECT_GE(writes, 1);
  EXPECT_LE(writes, 2);
}

TEST_F(UserDefaultsTest, ObserversHearLocalAndOtherProcessChanges) {
  UserDefaults d("group.test.observe");
  std::vector<std::string> heard;
  UserDefaults::ObserverId self = 0;
  int selfCalls = 0;
  d.addObserver([&](const std::vector<std::string>& keys) { heard.insert(heard.end(), keys.begin(), keys.end()); });
  // `self` is captured by reference because the id is known only once addObserver has returned.
  self = d.addObserver([&](const std::vector<std::string>&) {
    ++selfCalls;
    d.removeObserver(self);  // removing itself while being notified
  });
  d.setInteger(1, "local");
  d.setInteger(2, "local");
  EXPECT_EQ(selfCalls, 1);
  // There is no waiting here: observers have been called by the time setInteger returns, once per
  // change even for the same key.
  EXPECT_EQ(heard, (std::vector<std::string>{"local", "local"}));

  heard.clear();
  // The child works on its own copy of `heard`, so the parent can learn of this key only through
  // the suite's file.
  ASSERT_EQ(runChild([] {
              UserDefaults other("group.test.observe");
              other.setInteger(3, "KyPrefFaceClusterState");
              return 0;
            }),
            0);
  // The next read notices the other process's write.
  EXPECT_EQ(d.integerForKey("KyPrefFaceClusterState"), 3);
  // Only the key that the other process changed is reported; "local" is not announced again.
  EXPECT_EQ(heard, (std::vector<std::string>{"KyPrefFaceClusterState"}));
  EXPECT_EQ(d.integerForKey("local"), 2);
}

TEST_F(UserDefaultsTest, TwoProcessesWritingTheSharedSuiteKeepEachOthersKeys) {
  UserDefaults parent("group.com.orvane.lumarch");
  parent.setObject("mine", "parent-first");
  constexpr int kKeys = 40;
  const pid_t pid = ::fork();
  if (pid == 0) {
    UserDefaults child("group.com.orvane.lumarch");
    // The child leaves through _exit without synchronize, so a change that was still only pending
    // would be lost. The parent looks for all 40.
    for (int i = 0; i < kKeys; ++i) child.setInteger(i, "child" + std::to_string(i));
    ::_exit(child.lastError().domain.empty() ? 0 : 1);
  }
  // Runs while the child is writing. If either side replaced the file from its own older view,
  // keys of the other would vanish.
  for (int i = 0; i < kKeys; ++i) parent.setInteger(i, "parent" + std::to_string(i));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const Value file = fileContent("group.com.orvane.lumarch");
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file.valueForKey("parent" + std::to_string(i)), Value(i));
    EXPECT_EQ(file.valueForKey("child" + std::to_string(i)), Value(i));
    // The parent's open handle must show the child's keys too, not just the file.
    EXPECT_EQ(parent.integerForKey("child" + std::to_string(i)), i);
  }
  EXPECT_EQ(file.valueForKey("parent-first"), Value("mine"));
}

TEST_F(UserDefaultsTest, AChildExitingWritesItsOwnChangesButNeverTheParents) {
  UserDefaults d("com.test.fork");
  d.setInteger(1, "shared");  // pending in the parent when it forks
  // The pipe fixes the order: the child makes its change and blocks, the parent writes 1 and then
  // 2, and only then may the child exit and write.
  int toChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(toChild[1]);
    UserDefaults child("com.test.fork");
    child.setObject("from child", "child-key");
    char go;
    (void)!::read(toChild[0], &go, 1);  // wait until the parent has written newer values
    std::exit(0);                      // exit handlers write the child's change
  }
  ::close(toChild[0]);
  ASSERT_TRUE(d.synchronize());
  // A child that replayed the pending value it inherited would now turn this 2 back into 1.
  d.setInteger(2, "shared");
  ASSERT_TRUE(d.synchronize());
  (void)!::write(toChild[1], "g", 1);
  ::close(toChild[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const Value file = fileContent("com.test.fork");
  EXPECT_EQ(file.valueForKey("child-key"), Value("from child"));
  EXPECT_EQ(file.valueForKey("shared"), Value(2));  // the child did not write the parent's older 1
}

TEST_F(UserDefaultsTest, PrivateSuitesNoticeOtherWritersAfterTheIntervalOrOnSynchronize) {
  UserDefaults d("com.test.reload");
  d.setInteger(1, "v");
  ASSERT_TRUE(d.synchronize());
  ASSERT_EQ(runChild([] {
              UserDefaults other("com.test.reload");
              other.setInteger(5, "v");
              return other.synchronize() ? 0 : 1;
            }),
            0);
  // `d` has nothing new of its own to write, so this shows that synchronize also takes in what
  // others have written.
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(d.integerForKey("v"), 5);

  // With a zero interval a plain read is enough to pick up the 6.
  d.setReloadInterval(0ms);
  ASSERT_EQ(runChild([] {
              UserDefaults other("com.test.reload");
              other.setInteger(6, "v");
              return other.synchronize() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(d.integerForKey("v"), 6);
}

TEST_F(UserDefaultsTest, ADamagedFileIsMovedAsideAndTheSuiteStartsAgain) {
  fs::create_directories(root_ / "halcyra");
  std::ofstream(suiteFile("com.test.damaged")) << "bplist00 this is not a property list";
  ::testing::internal::CaptureStderr();
  // Capture begins before the handle exists, so the message is caught whether the file is loaded
  // on construction or on the first read.
  UserDefaults d("com.test.damaged");
  EXPECT_TRUE(d.objectForKey("anything").isNull());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(suiteFile("com.test.damaged").string() + ".damaged"), std::string::npos) << log;
  EXPECT_EQ(d.lastError().code, kDataErrorMalformed);
  EXPECT_TRUE(fs::exists(suiteFile("com.test.damaged").string() + ".damaged"));
  d.setInteger(3, "fresh");
  ASSERT_TRUE(d.synchronize());
  // The new file holds just the fresh key; nothing of the damaged content is carried over.
  EXPECT_EQ(fileContent("com.test.damaged"), Value(Value::Dictionary{{"fresh", 3}}));
}

TEST_F(UserDefaultsTest, SuiteNamesCannotLeaveTheFolder) {
  // A path upwards, an empty name, a leading dot and a separator are each refused as file names.
  for (const char* name : {"../escape", "", ".hidden", "a/b"}) {
    SCOPED_TRACE(name);
    UserDefaults d(name);
    EXPECT_TRUE(d.filePath().empty());
    EXPECT_FALSE(d.lastError().domain.empty());
    d.setInteger(7, "k");  // works, in memory
    EXPECT_EQ(d.integerForKey("k"), 7);
    EXPECT_TRUE(d.synchronize());
  }
  // "../escape" taken relative to the suite folder would have ended up here.
  EXPECT_FALSE(fs::exists(root_ / "escape.plist"));
  EXPECT_FALSE(fs::exists(root_ / "halcyra"));
}

TEST_F(UserDefaultsTest, TheStandardSuiteIsNamedAfterTheBundle) {
  // Set before the standard suite is first asked for, since its name and path come from the
  // identifier.
  UserDefaults::setBundleIdentifier("com.test.bundle");
  auto& standard = UserDefaults::standardUserDefaults();
  EXPECT_EQ(standard.suiteName(), "com.test.bundle");
  EXPECT_EQ(standard.filePath(), suiteFile("com.test.bundle"));
  EXPECT_EQ(&standard, &UserDefaults::standardUserDefaults());
}

}  // namespace
}  // namespace platform
