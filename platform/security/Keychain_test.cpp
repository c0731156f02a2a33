/*
 * Drives the keychain against real files in a temporary folder. KeychainFiles names the paths,
 * slurp and spit read and replace those files behind the keychain's back, and modeOf reads their
 * permissions. The tests usually write through one Keychain and then read through another over the
 * same paths, so that what is checked comes from disk and not from memory.
 */
#include "platform/security/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "platform/foundation/testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::security::Keychain;

// A missing file reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates in place, so an existing file keeps its mode. The temporary stream is flushed and
// closed at the end of the statement, before a keychain can read the file.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary | std::ios::trunc) << s; }

mode_t modeOf(const fs::path& p) {
  // Zeroed, so a failed stat gives mode 0, which equals neither 0600 nor 0700.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// dir must stay the first member: the two paths are initialised from it. Only the paths are formed
// here; no folder or file is created for the keychain.
struct KeychainFiles {
  platform::testing::TempDir dir;
  fs::path items = dir.path() / "data/halcyra/keychain.db";
  fs::path key = dir.path() / "config/halcyra/keychain.key";
};

}  // namespace

TEST(KeychainTest, ItemsRoundTripThroughOwnerOnlyFilesAndNeverLieInThemInTheClear) {
  KeychainFiles f;
  {
    Keychain keychain(f.items, f.key);
    std::string value;
    EXPECT_EQ(keychain.copy("svc", "acct", &value), Keychain::kItemNotFound);
    EXPECT_FALSE(fs::exists(f.key)) << "reading an empty keychain makes no key";
    EXPECT_EQ(keychain.add("svc", "acct", "token-AAAA-secret"), Keychain::kSuccess);
    EXPECT_EQ(keychain.add("svc", "acct", "again"), Keychain::kDuplicateItem);
    // The length is explicit because the literal holds a NUL: without it the string would end
    // after "bin", 3 bytes instead of 8.
    EXPECT_EQ(keychain.add("svc", "other", std::string("bin\0ary\n", 8)), Keychain::kSuccess);
    EXPECT_EQ(keychain.update("svc", "missing", "x"), Keychain::kItemNotFound);
    // An empty value is still an item: the later copy must succeed with "" and not report
    // kItemNotFound. It shares its account with the first item, so the service has to tell them
    // apart.
    EXPECT_EQ(keychain.set("other-svc", "acct", ""), Keychain::kSuccess);
  }
  EXPECT_EQ(modeOf(f.items), 0600u);
  EXPECT_EQ(modeOf(f.key), 0600u);
  EXPECT_EQ(modeOf(f.items.parent_path()), 0700u);
  EXPECT_EQ(modeOf(f.key.parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(f.key), 32u);
  EXPECT_EQ(slurp(f.items).find("token-AAAA-secret"), std::string::npos);

  Keychain again(f.items, f.key);  // a later run
  std::string value;
  ASSERT_EQ(again.copy("svc", "acct", &value), Keychain::kSuccess);
  EXPECT_EQ(value, "token-AAAA-secret");
  ASSERT_EQ(again.copy("svc", "other", &value), Keychain::kSuccess);
  EXPECT_EQ(value, std::string("bin\0ary\n", 8));
  ASSERT_EQ(again.copy("other-svc", "acct", &value), Keychain::kSuccess);
  EXPECT_EQ(value, "");
  EXPECT_EQ(again.update("svc", "acct", "renewed"), Keychain::kSuccess);
  ASSERT_EQ(again.copy("svc", "acct", &value), Keychain::kSuccess);
  EXPECT_EQ(value, "renewed");
  EXPECT_EQ(again.remove("svc", "acct"), Keychain::kSuccess);
  EXPECT_EQ(again.remove("svc", "acct"), Keychain::kItemNotFound);
  EXPECT_EQ(again.copy("svc", "acct", &value), Keychain::kItemNotFound);
  EXPECT_EQ(again.copy("svc", "other", &value), Keychain::kSuccess);
}

// Any change to the items file, or another key, is found out; nothing is written over a file that does not check out.
TEST(KeychainTest, TamperingOrAnotherKeyIsDetected) {
  struct Case {
    const char* what;
    std::function<void(KeychainFiles&)> damage;
    int expected;
  };
  // Turns an edit of the text into damage to the file. The edit is captured by copy because the
  // returned lambda outlives this call.
  auto editItems = [](std::function<void(std::string&)> edit) {
    return [edit](KeychainFiles& f) {
      std::string text = slurp(f.items);
      edit(text);
      spit(f.items, text);
    };
  };
  const Case cases[] = {
      {"a flipped sealed byte", editItems([](std::string& t) {
         // Skips the first line to reach the first item, then takes the third character after that
         // line's last space. A '0' becomes '1' and anything else becomes '0', so the character
         // always changes.
         const std::size_t line = t.find('\n') + 1;
         const std::size_t box = t.rfind(' ', t.find('\n', line)) + 3;
         t[box] = t[box] == '0' ? '1' : '0';
       }),
       Keychain::kAuthFailed},
      {"an item dropped", editItems([](std::string& t) {
         // Removes the line with its newline: starting at 10 with the newline at 50, it erases 41
         // characters. That is item "a"; the test then asks for "b", whose own line is intact, so
         // only a check over the whole file can fail.
         const std::size_t line = t.find('\n') + 1;
         t.erase(line, t.find('\n', line) + 1 - line);
       }),
       Keychain::kAuthFailed},
      {"the file mac cut", editItems([](std::string& t) { t.erase(t.rfind("mac ")); }), Keychain::kDecode},
      {"not a keychain", editItems([](std::string& t) { t = "hello\n"; }), Keychain::kDecode},
      {"another key", [](KeychainFiles& f) { spit(f.key, std::string(32, 'k')); }, Keychain::kAuthFailed},
      {"a short key", [](KeychainFiles& f) { spit(f.key, "short"); }, Keychain::kDecode},
  };
  for (const Case& c : cases) {
    KeychainFiles f;
    {
      Keychain keychain(f.items, f.key);
      ASSERT_EQ(keychain.add("svc", "a", "first-secret"), Keychain::kSuccess);
      ASSERT_EQ(keychain.add("svc", "b", "second-secret"), Keychain::kSuccess);
    }
    c.damage(f);
    // Taken after the damage, so the last check shows that set left the file as it found it. In
    // the two key cases this is the intact items file, which must survive as well.
    const std::string damaged = slurp(f.items);
    Keychain keychain(f.items, f.key);
    std::string value = "unchanged";
    EXPECT_EQ(keychain.copy("svc", "b", &value), c.expected) << c.what;
    EXPECT_EQ(value, "unchanged") << c.what;
    EXPECT_EQ(keychain.set("svc", "b", "third"), c.expected) << c.what;
    EXPECT_EQ(slurp(f.items), damaged) << c.what << ": nothing written over it";
  }
}

// A value sealed for one item does not open as another's, even in a file whose MAC checks out: the service and
// account are bound into each sealed value.
TEST(KeychainTest, ASealedValueMovedToAnotherItemDoesNotOpen) {
  KeychainFiles f;
  Keychain keychain(f.items, f.key);
  ASSERT_EQ(keychain.add("svc", "victim", "victim-secret"), Keychain::kSuccess);
  ASSERT_EQ(keychain.add("svc", "attacker", "attacker-secret"), Keychain::kSuccess);
  // Lines are sorted by service then account: "attacker" first. Swap the sealed parts of the two lines.
  std::string text = slurp(f.items);
  const std::size_t l1 = text.find('\n') + 1, l2 = text.find('\n', l1) + 1, end = text.find('\n', l2);
  // Both lines are taken without their newlines, which are put back when the swapped text is
  // built.
  std::string a = text.substr(l1, l2 - 1 - l1), b = text.substr(l2, end - l2);
  // Index of the third space-separated field: for "aa bb cc" the spaces are at 2 and 5, giving 6.
  auto sealedAt = [](const std::string& line) { return line.find(' ', line.find(' ') + 1) + 1; };
  const std::string swapped = a.substr(0, sealedAt(a)) + b.substr(sealedAt(b)) + "\n" + b.substr(0, sealedAt(b)) +
                              a.substr(sealedAt(a)) + "\n";
  text.replace(l1, end + 1 - l1, swapped);
  spit(f.items, text);
  // Needed for the test to mean anything: a stale file MAC also gives kAuthFailed, so without
  // signing again the copies would fail before any sealed value was tried.
  ASSERT_EQ(keychain.signItemsFileForTesting(), Keychain::kSuccess);
  std::string value = "unchanged";
  EXPECT_EQ(keychain.copy("svc", "attacker", &value), Keychain::kAuthFailed);
  EXPECT_EQ(keychain.copy("svc", "victim", &value), Keychain::kAuthFailed);
  EXPECT_EQ(value, "unchanged");
}

// Without its key the items cannot be opened: they are set aside (not deleted) and a write starts a new keychain.
TEST(KeychainTest, ItemsWithoutTheirKeyAreSetAsideNotLost) {
  KeychainFiles f;
  {
    Keychain keychain(f.items, f.key);
    ASSERT_EQ(keychain.add("svc", "a", "old-secret"), Keychain::kSuccess);
  }
  fs::remove(f.key);
  Keychain keychain(f.items, f.key);
  std::string value;
  EXPECT_EQ(keychain.copy("svc", "a", &value), Keychain::kItemNotFound);
  std::size_t aside = 0;
  // rfind with position 0 matches only at the start of the name, so this counts files with that
  // prefix. The copy above is the sole operation so far: reading alone sets the file aside.
  for (const auto& e : fs::directory_iterator(f.items.parent_path()))
    aside += e.path().filename().string().rfind("keychain.db.unreadable-", 0) == 0;
  EXPECT_EQ(aside, 1u);
  EXPECT_EQ(keychain.add("svc", "a", "new-secret"), Keychain::kSuccess);
  ASSERT_EQ(keychain.copy("svc", "a", &value), Keychain::kSuccess);
  EXPECT_EQ(value, "new-secret");
}

// Two keychains over the same files (as the program and its helper service have) lose no item to each other's
// writes: every read-modify-write holds the lock file.
TEST(KeychainTest, WritersSharingTheFilesLoseNothing) {
  KeychainFiles f;
  constexpr int kPerWriter = 40;
  // Each thread has its own Keychain and so its own mutex, which leaves the lock file as the only
  // thing ordering them. Neither file exists at the start, so making them is contended too. The
  // prefixes keep the names apart (a0 to a39, b0 to b39), so no add may report a duplicate.
  auto writer = [&f](const std::string& account) {
    Keychain keychain(f.items, f.key);
    for (int i = 0; i < kPerWriter; ++i)
      EXPECT_EQ(keychain.add("svc", account + std::to_string(i), "v" + std::to_string(i)), Keychain::kSuccess);
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  Keychain keychain(f.items, f.key);
  for (const char* account : {"a", "b"}) {
    for (int i = 0; i < kPerWriter; ++i) {
      std::string value;
      ASSERT_EQ(keychain.copy("svc", account + std::to_string(i), &value), Keychain::kSuccess) << account << i;
      EXPECT_EQ(value, "v" + std::to_string(i));
    }
  }
}
