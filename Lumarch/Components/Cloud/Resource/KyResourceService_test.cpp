/*
 * Exercises the resource service end to end against a loopback HTTPS server and checks what lands
 * on disk and what the item hosts are told. The fixture holds canned replies by path: a test
 * publishes an index with its bodies, runs a service to the end, then reads the folder, the
 * recorded host calls and the server's request log. Each run builds a new service, so state passes
 * from one run to the next only through the pull folder, and a test that needs a baseline must
 * publish and run first. Host calls pile up until the test clears them. Other tests need no server
 * and check the index model, the replacement rule, local names and the index address.
 */
#include "Lumarch/Components/Cloud/Resource/KyResourceService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/data/PropertyList.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/system/Digest.h"
#include "platform/system/testsupport/ZipContents.h"

namespace fs = std::filesystem;
using platform::Value;
using platform::net::testing::HttpsTestServer;
using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

namespace {

// Sixteen characters, the length the service's cipherKey calls for.
constexpr const char* kKey = "0123456789abcdef";
// Has to agree with publicationType 1 and version "1.2.3" in config(); if either changes alone,
// the index request gets the server's 404 and no item is loaded.
constexpr const char* kIndexPath = "/stdl/pelora/resource_index/production/resource-1.2.3.txt";

// A missing file reads as "", the same as an empty one, so tests that care about absence check
// fs::exists instead.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Goes through a file with a fixed name in the scratch folder and removes it, so only one archive
// can be built there at a time.
std::string zipBytes(const fs::path& scratch, const std::vector<platform::testing::RawZipEntry>& entries) {
  const auto path = scratch / "made.zip";
  EXPECT_TRUE(platform::testing::writeRawZip(path, entries));
  auto bytes = readFile(path);
  fs::remove(path);
  return bytes;
}

// Records what the service tells it.
class RecordingHost : public HoxResourceHost {
 public:
  // The cast drops a fraction, so versions 2.0 and 2.5 would both be recorded as "v2"; the
  // published versions here are whole numbers.
  void enableResourceItem(const std::shared_ptr<HoxResourceItem>& item) override {
    add("enable " + item->name() + " v" + std::to_string(static_cast<int>(item->version())));
  }
  void disableResourceItem(const std::shared_ptr<HoxResourceItem>& item) override {
    add("disable " + item->name());
  }
  // Both versions are recorded, so a refetch of an unchanged item shows up as "v1->v1" and differs
  // from a real upgrade, "v1->v2".
  void replaceOldResourceItem(const std::shared_ptr<HoxResourceItem>& oldItem,
                              const std::shared_ptr<HoxResourceItem>& newItem) override {
    add("replace " + oldItem->name() + " v" + std::to_string(static_cast<int>(oldItem->version())) + "->v" +
        std::to_string(static_cast<int>(newItem->version())));
  }
  // Items download several at a time, so their calls arrive in no fixed order. Sorting a copy lets
  // a test compare with one expected list, but it also means that order is never checked.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    auto sorted = calls_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }

 private:
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(s));
  }
  // Guards calls_: the service calls the host on its download queue while the test thread reads or
  // clears the list.
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// One item of a published index.
struct Published {
  std::uint64_t type;
  std::string name;
  int version;
  std::string body;         // served at /items/<name>
  // Pasted straight after the md5 member, so it must begin with a comma, as in
  // ",\"encrypted\":true".
  std::string extra = "";   // more JSON members
  // nullopt and "" differ: nullopt publishes the body's true digest, while "" publishes an empty
  // one, which the service must refuse.
  std::optional<std::string> md5 = std::nullopt;  // default: the body's
};

class ResourceServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs against a server that did not
    // start.
    ASSERT_TRUE(server_.running());
    // Only named here; the service makes the folder when it is constructed. The bundle folder has
    // to be made by the fixture.
    folder_ = dir_.path() / "pull";
    bundle_ = dir_.path() / "bundle";
    fs::create_directories(bundle_);
    // The host registry outlives the fixture, and these factories capture this, hence the matching
    // loop in TearDown.
    for (const auto& [type, name] : hosted_) HoxResourceHostFactory::registerHost(type, name, [this] {
        return static_cast<HoxResourceHost*>(&host_);
      });
    server_.setHandler([this](const TestRequest& r) {
      // Replies are looked up on the server's side while a test may be changing them, so both
      // sides take mu_.
      std::lock_guard<std::mutex> lock(mu_);
      const auto it = replies_.find(r.path);
      if (it != replies_.end()) return it->second;
      // Any path that was not served gets a 404, so an unexpected request fails like a missing
      // resource instead of hanging.
      TestReply none;
      none.status = 404;
      none.body = "{}";
      return none;
    });
  }
  void TearDown() override {
    // Without this a later test that looks up the same type and name would reach a destroyed
    // fixture.
    for (const auto& [type, name] : hosted_) HoxResourceHostFactory::registerHost(type, name, nullptr);
  }

  KyResourceService::Configuration config() const {
    KyResourceService::Configuration c;
    c.folder = folder_;
    c.bundleResources = bundle_;
    c.host = server_.host();
    c.cipherKey = kKey;
    c.trustAnchorsFile = server_.caFile();
    c.publicationType = 1;
    c.version = "1.2.3";
    // Read when the service asks, not when the configuration is made. It captures the fixture, so
    // no service may outlive the test.
    c.isFirstRunAfterInstall = [this] { return firstRun_; };
    // Limits small enough to cross cheaply. The item limit (4 MiB) stays above the unpacked limit
    // (1 MiB), so that an archive with slightly more than 1 MiB of content passes the download and
    // is refused at unpacking.
    c.maxItemBytes = 4u << 20;
    c.maxUnpackedBytes = 1u << 20;
    c.maxZipEntries = 50;
    return c;
  }

  void serve(const std::string& path, TestReply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    // Replaces the earlier reply for the path. A test that wants an item to fail must therefore
    // publish first and serve the fault afterwards; the other way round, publish would restore the
    // good body.
    replies_[path] = std::move(reply);
  }
  void serve(const std::string& path, std::string body) {
    TestReply r;
    r.contentType = "application/octet-stream";
    r.body = std::move(body);
    serve(path, std::move(r));
  }
  std::string itemURL(const std::string& name) const { return server_.baseURL() + "/items/" + name; }

  // Publishes an index of `items` at `timestamp` and serves their bodies.
  void publish(int timestamp, const std::vector<Published>& items) {
    // The index groups items under their type number as text. For example, timestamp 10 with one
    // type-2 item gives {"timestamp":10,"2":[{"name":...}]}.
    std::map<std::uint64_t, std::string> byType;
    for (const auto& i : items) {
      auto& s = byType[i.type];
      // The comma is added only when the type already has an item. Names and extra members are not
      // escaped, so they must be valid JSON text as they stand.
      s += std::string(s.empty() ? "" : ",") + "{\"name\":\"" + i.name + "\",\"version\":" +
           std::to_string(i.version) + ",\"url\":\"" + itemURL(i.name) + "\",\"md5\":\"" +
           i.md5.value_or(platform::md5Hex(i.body)) + "\"" + i.extra + "}";
      // Bodies from earlier calls stay served, so an item dropped from the index disappears only
      // from the index, not from the server.
      serve("/items/" + i.name, i.body);
    }
    std::string json = "{\"timestamp\":" + std::to_string(timestamp);
    for (const auto& [type, s] : byType) json += ",\"" + std::to_string(type) + "\":[" + s + "]";
    serve(kIndexPath, json + "}");
  }

  // One run of the program: a new service over the same folder, loaded to the end.
  std::unique_ptr<KyResourceService> run(KyResourceService::Configuration c) {
    auto service = std::make_unique<KyResourceService>(std::move(c));
    // Takes the queued route the program uses, so the wait below has to cover the loading and the
    // item downloads it starts.
    service->startLoading();
    // A timeout marks the test failed but still returns the service, so later checks may then fail
    // as a consequence.
    EXPECT_TRUE(service->waitUntilIdle(60));
    return service;
  }
  std::unique_ptr<KyResourceService> run() { return run(config()); }

  std::size_t requestsFor(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server_.received()) n += r.path == path;
    return n;
  }

  // Everything sits under one top folder, "pack", which the service lifts away:
  // pack/SlideShowEffect.plist ends up as slidestorystyle/SlideShowEffect.plist. Changing the text
  // changes the archive's bytes and so its digest.
  std::string stylePack(const std::string& text) const {
    return zipBytes(dir_.path(), {{"pack/", "", 0},
                                  {"pack/SlideShowEffect.plist", text, 0},
                                  {"pack/style1/template.json", "{}", 0}});
  }

  platform::testing::TempDir dir_;
  // Built from dir_, so it must be declared after it; members are initialised in declaration
  // order.
  HttpsTestServer server_{dir_.path()};
  fs::path folder_, bundle_;
  RecordingHost host_;
  bool firstRun_ = false;
  std::mutex mu_;
  std::map<std::string, TestReply> replies_;
  // The items whose calls reach host_. A test that publishes another type and name has to add it
  // here to see its host calls.
  const std::vector<std::pair<std::uint64_t, std::string>> hosted_{
      {3, "slidestorystyle"}, {2, "effects.js"}, {0, "notes"}, {1, "script"}, {5, "words"}};
};

// --- The index model ---

TEST(HoxResourceIndexTest, ReadsItemsByTypeWithTheirDefaults) {
  // Covers a repeated name, missing members, a fractional version and a key that is not a type
  // number.
  Value::Dictionary doc{
      {"timestamp", Value(7)},
      {"3", Value(Value::Array{Value(Value::Dictionary{{"name", Value("a")}, {"version", Value(2.5)}}),
                               Value(Value::Dictionary{{"name", Value("b")}, {"encrypted", Value(true)},
                                                       {"id", Value(9)}, {"ext", Value("json")}}),
                               Value(Value::Dictionary{{"name", Value("a")}, {"version", Value(4)}})})},
      {"11", Value(Value::Array{Value(Value::Dictionary{{"name", Value("c")}, {"url", Value("u")}})})},
      {"notatype", Value(Value::Array{Value(Value::Dictionary{{"name", Value("d")}})})}};
  HoxResourceIndex index(doc);
  EXPECT_EQ(index.timestamp(), 7);
  // The types do not come in ascending numeric order: 11 stands before 3.
  EXPECT_EQ(index.getResourceTypes(), (std::vector<std::uint64_t>{11, 3}));
  ASSERT_EQ(index.resourceItems().size(), 3u);  // a later "a" replaces the earlier
  EXPECT_EQ(index.getResourceItemByName("a")->version(), 4);
  const auto b = index.getResourceItemByName("b");
  EXPECT_TRUE(b->isEncrypt());
  EXPECT_EQ(b->identifier(), 9);
  EXPECT_EQ(b->ext(), "json");
  EXPECT_EQ(b->type(), 3u);
  EXPECT_EQ(b->version(), 0);
  // An item without "id" reads as -1, while a missing version reads as 0.
  EXPECT_EQ(index.getResourceItemByName("c")->identifier(), -1);
  // Lists under a key that is not a number are skipped whole.
  EXPECT_FALSE(index.existsResourceItemWithName("d"));
  // An unknown name gives an empty item, not null, so callers tell the two apart with
  // existsResourceItemWithName.
  EXPECT_EQ(index.getResourceItemByName("missing")->name(), "");
  // The list by type keeps both "a" entries beside "b", while the lookup by name keeps only the
  // last "a"; the two totals are 3 for different reasons.
  EXPECT_EQ(index.getResourceItemsByType(3).size(), 3u);
  EXPECT_FALSE(index.isPromoteIndex());

  RecordingHost host;
  HoxResourceHostFactory::registerHost(3, "a", [&host] { return static_cast<HoxResourceHost*>(&host); });
  HoxResourcePromoteIndexAdapter promote(doc);
  // Unregistered before the item is looked at: the host found below was therefore resolved while
  // the adapter was being built, and is kept by the item.
  HoxResourceHostFactory::registerHost(3, "a", nullptr);
  auto a = std::dynamic_pointer_cast<HoxResourcePromoteItem>(promote.getResourceItemByName("a"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host(), &host);
  EXPECT_EQ(a->type(), 3u);
  EXPECT_TRUE(a->isOnline());
  EXPECT_EQ(std::dynamic_pointer_cast<HoxResourcePromoteItem>(a->copy())->host(), &host);
  EXPECT_EQ(std::dynamic_pointer_cast<HoxResourcePromoteItem>(promote.getResourceItemByName("c"))->host(), nullptr);
  EXPECT_TRUE(promote.copy()->isPromoteIndex());
  EXPECT_TRUE(std::dynamic_pointer_cast<HoxResourcePromoteItem>(promote.getResourceItemByName("zz")));
}

// The fraction is cut toward zero, so 12.7 gives 12 and -3.5 gives -3. A value outside the 64-bit
// range gives -1, the same as no id; 9.3e18 is just past the largest, about 9.22e18. Casting such
// a double directly would be undefined behaviour.
TEST(HoxResourceIndexTest, RealIdentifiersCountOnlyWhenTheirWholePartFits) {
  const std::pair<Value, std::int64_t> cases[] = {
      {Value(12.7), 12}, {Value(-3.5), -3}, {Value(1e30), -1}, {Value(-1e30), -1}, {Value(9.3e18), -1}};
  for (const auto& [id, expected] : cases) {
    HoxResourceIndex index(Value::Dictionary{
        {"3", Value(Value::Array{Value(Value::Dictionary{{"name", Value("a")}, {"id", id}})})}});
    EXPECT_EQ(index.getResourceItemByName("a")->identifier(), expected) << id.debugDescription();
  }
}

TEST(HoxResourceIndexTest, ADocumentWithNullsIsNotWritten) {
  platform::testing::TempDir dir;
  HoxResourceIndex good(Value::Dictionary{{"timestamp", Value(1)}});
  EXPECT_TRUE(good.writeToFile(dir.path() / "i.plist"));
  EXPECT_EQ(HoxResourceIndex::resourceIndexWithContentsOfFile(dir.path() / "i.plist")->timestamp(), 1);
  // Property lists have no null, so the write must report failure and leave no file behind.
  HoxResourceIndex withNull(Value::Dictionary{{"timestamp", Value(1)}, {"x", Value()}});
  EXPECT_FALSE(withNull.writeToFile(dir.path() / "j.plist"));
  EXPECT_FALSE(fs::exists(dir.path() / "j.plist"));
}

// The cases fall into three groups. Types 3, 11 and 13 need a higher version. Types 1 and 5 also
// update at launch with an equal version. Types 0, 2, 4 and 14 update regardless, even from
// version 5 down to 0.
TEST(KyResourceServiceRulesTest, ReplacementRuleByType) {
  struct Case {
    std::uint64_t type;
    int newVersion, oldVersion;
    bool atLaunch, expected;
  } cases[] = {
      {3, 2, 1, false, true},  {3, 1, 1, false, false}, {3, 1, 1, true, false},  {11, 1, 1, false, false},
      {13, 2, 1, false, true}, {1, 1, 1, false, false}, {1, 1, 1, true, true},   {5, 1, 1, true, true},
      {5, 2, 1, false, true},  {2, 1, 1, false, true},  {0, 0, 5, false, true},  {4, 1, 1, false, true},
      {14, 1, 1, false, true},
  };
  for (const auto& c : cases) {
    HoxResourceItemImpl n(Value::Dictionary{{"version", Value(c.newVersion)}}, c.type);
    HoxResourceItemImpl o(Value::Dictionary{{"version", Value(c.oldVersion)}}, c.type);
    EXPECT_EQ(KyResourceService::shouldUpdateBetweenNewItem(n, o, c.type, c.atLaunch), c.expected)
        << "type " << c.type << " " << c.newVersion << " over " << c.oldVersion << " launch " << c.atLaunch;
  }
}

// Names that are not plain file names give no path at all. A bad extension spoils only the file
// path, so "ok" still has a folder. "resource-index" with "plist" is refused as a file because it
// would overwrite the cached index.
TEST(KyResourceServiceRulesTest, LocalNamesStayInTheFolder) {
  KyResourceService::Configuration c;
  c.folder = "/pull";
  KyResourceService service(c);  // makes nothing: "/pull" cannot be made, and nothing else is touched
  struct Case {
    std::string name, ext;
    std::uint64_t type;
    std::string file, folder;
  } cases[] = {
      {"styles.zip", "json", 3, "/pull/styles.json", "/pull/styles"},
      {"styles.zip", "", 3, "/pull/styles.zip", "/pull/styles"},
      {"script", "", 1, "/pull/script.js", "/pull/script"},
      {"words", "", 12, "/pull/words.txt", "/pull/words"},
      {"../evil", "", 0, "", ""},
      {"a/b", "", 0, "", ""},
      {"..", "", 0, "", ""},
      {".hidden", "", 0, "", ""},
      {"", "", 0, "", ""},
      {"ok", "../../x", 0, "", "/pull/ok"},
      {"resource-index", "plist", 0, "", "/pull/resource-index"},
  };
  for (const auto& k : cases) {
    HoxResourceItemImpl item(Value::Dictionary{{"name", Value(k.name)}, {"ext", Value(k.ext)}}, k.type);
    EXPECT_EQ(service.localResourceFilePathWithResourceItem(item), k.file) << k.name << " " << k.ext;
    EXPECT_EQ(service.localResourceFolderPathWithResourceItem(item), k.folder) << k.name;
  }
}

TEST(KyResourceServiceRulesTest, IndexAddressFollowsThePublication) {
  KyResourceService::Configuration c;
  c.host = "res.example:8443";
  c.version = "2.0";
  // Only 1 and 2 lead to production; an unknown type such as 7 falls to development, like beta.
  for (const auto& [type, kind] : std::vector<std::pair<int, std::string>>{
           {0, "development"}, {1, "production"}, {2, "production"}, {7, "development"}}) {
    c.publicationType = type;
    EXPECT_EQ(KyResourceService(c).remoteResourceIndexURL(),
              "https://res.example:8443/stdl/pelora/resource_index/" + kind + "/resource-2.0.txt");
  }
  c.host.clear();
  EXPECT_EQ(KyResourceService(c).remoteResourceIndexURL(), "");
}

// --- Loading against the loopback service ---

TEST_F(ResourceServiceTest, FirstStartEnablesAndWritesEveryItem) {
  publish(10, {{3, "slidestorystyle", 1, stylePack("styles v1")},
               {2, "effects.js", 1, "effects();"},
               {0, "notes", 1, "some notes"}});
  auto service = run();
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"enable effects.js v1", "enable notes v1",
                                                      "enable slidestorystyle v1"}));
  // The pack's single top folder is lifted into the item's folder.
  EXPECT_EQ(readFile(folder_ / "slidestorystyle" / "SlideShowEffect.plist"), "styles v1");
  EXPECT_TRUE(fs::exists(folder_ / "slidestorystyle" / "style1" / "template.json"));
  // The archive itself stays beside the folder it was unpacked into.
  EXPECT_TRUE(fs::exists(folder_ / "slidestorystyle.zip"));
  EXPECT_EQ(readFile(folder_ / "effects.js"), "effects();");
  // Type 0 supplies the extension "txt" for a bare name, while "effects.js" above keeps its own.
  EXPECT_EQ(readFile(folder_ / "notes.txt"), "some notes");
  // Nothing downloaded is executable, and no work folders are left behind.
  const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  for (const auto& e : fs::recursive_directory_iterator(folder_)) {
    // Folders need their execute bit to be entered, so only regular files are checked.
    if (e.is_regular_file()) {
      EXPECT_EQ(e.status().permissions() & exec, fs::perms::none) << e.path();
    }
    EXPECT_NE(e.path().filename().string().rfind(".work-", 0), 0u) << e.path();
  }
  const auto cached = platform::PropertyList::readFile(folder_ / "resource-index.plist");
  ASSERT_TRUE(cached);
  // The published index has become the cached one, which the next run compares against.
  EXPECT_EQ(cached->valueForKey("timestamp").int64Value(), 10);
  EXPECT_EQ(service->pathForCMSResource("slidestorystyle/SlideShowEffect.plist"),
            (folder_ / "slidestorystyle" / "SlideShowEffect.plist").string());
}

TEST_F(ResourceServiceTest, LaterRunsReplaceChangedItemsDisableRemovedOnesAndRefetchTheAlwaysTypes) {
  publish(10, {{3, "slidestorystyle", 1, stylePack("styles v1")},
               {2, "effects.js", 1, "effects();"},
               {1, "script", 1, "s1"},
               {5, "words", 1, "w1"},
               {0, "notes", 1, "some notes"}});
  run();
  host_.clear();

  // The same index again: types 0 and 2 are fetched again, 1, 3 and 5 are not.
  const auto before = server_.received().size();
  run();
  // An equal version is enough for types 0 and 2. By the rule table, types 1 and 5 would also be
  // replaced in a launch comparison, so their absence shows that loading does not compare that
  // way.
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"replace effects.js v1->v1", "replace notes v1->v1"}));
  std::vector<std::string> paths;
  // Starts at the earlier count, so requests of the first run are left out.
  for (std::size_t i = before; i < server_.received().size(); ++i) paths.push_back(server_.received()[i].path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/items/effects.js", "/items/notes", kIndexPath}));
  host_.clear();

  // A newer pack replaces the old one whole; a removed item is disabled and its file stays.
  fs::create_directories(folder_ / "slidestorystyle" / "stale");
  // "notes" is left out of this index, which is what makes it a removed item.
  publish(11, {{3, "slidestorystyle", 2, stylePack("styles v2")},
               {2, "effects.js", 1, "effects();"},
               {1, "script", 1, "s1"},
               {5, "words", 1, "w1"}});
  run();
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"disable notes", "replace effects.js v1->v1",
                                                      "replace slidestorystyle v1->v2"}));
  EXPECT_EQ(readFile(folder_ / "slidestorystyle" / "SlideShowEffect.plist"), "styles v2");
  // The whole folder is swapped, not merged, so entries the new pack lacks disappear.
  EXPECT_FALSE(fs::exists(folder_ / "slidestorystyle" / "stale"));
  EXPECT_TRUE(fs::exists(folder_ / "notes.txt"));
}

TEST_F(ResourceServiceTest, EncipheredItemsAreWrittenAsTheirText) {
  // Used only to encipher the text and never loaded, so it leaves no cached index for the run
  // below.
  auto service = std::make_unique<KyResourceService>(config());
  const auto cipher = service->encrypt("plain words \xE4\xB8\xAD");
  ASSERT_TRUE(cipher);
  EXPECT_EQ(service->decrypt(*cipher), "plain words \xE4\xB8\xAD");
  service.reset();
  // The digest is computed from the body as served, so it covers the enciphered bytes and must be
  // checked before deciphering. "words" has a matching digest too, so only the deciphering can
  // stop it.
  publish(3, {{0, "notes", 1, *cipher, ",\"encrypted\":true"}, {5, "words", 1, "not enciphered", ",\"encrypted\":true"}});
  run();
  EXPECT_EQ(readFile(folder_ / "notes.txt"), "plain words \xE4\xB8\xAD");
  EXPECT_FALSE(fs::exists(folder_ / "words.txt"));  // fails to decipher: nothing written, host not told
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"enable notes v1"}));
}

// Items the service must not write: the previous file and the host stay as they were.
TEST_F(ResourceServiceTest, BadItemsLeaveThePreviousFile) {
  // Type 0 is replaced whatever its version, so every case below really attempts a download over
  // this file.
  publish(1, {{0, "notes", 1, "good"}});
  run();
  host_.clear();
  struct Case {
    std::string what;
    std::function<void()> arrange;
  } cases[] = {
      {"digest mismatch", [&] { publish(2, {{0, "notes", 2, "bad", "", std::string(32, '0')}}); }},
      {"no digest", [&] { publish(2, {{0, "notes", 2, "bad", "", std::string()}}); }},
      {"5xx", [&] {
         publish(2, {{0, "notes", 2, "bad"}});
         TestReply r;
         r.status = 503;
         // This is the very body the digest was made from, so only the status can cause the
         // refusal; the cut reply below likewise carries matching bytes.
         r.body = "bad";
         serve("/items/notes", r);
       }},
      {"cut", [&] {
         publish(2, {{0, "notes", 2, "bad"}});
         TestReply r;
         r.kind = TestReply::Kind::kCut;
         r.body = "bad";
         serve("/items/notes", r);
       }},
      {"huge", [&] {
         publish(2, {{0, "notes", 2, "bad"}});
         TestReply r;
         r.kind = TestReply::Kind::kEndless;
         // One 4096-byte step past the 4 MiB that config() allows.
         r.endlessBytes = (4u << 20) + 4096;
         serve("/items/notes", r);
       }},
  };
  for (const auto& c : cases) {
    c.arrange();
    run();
    EXPECT_EQ(readFile(folder_ / "notes.txt"), "good") << c.what;
    // The host hears of an item only after its file was written, so a refused one must leave no
    // call.
    EXPECT_TRUE(host_.calls().empty()) << c.what;
    host_.clear();
  }
}

// A pack whose download failed is not taken as done: the next run fetches it again, new or changed.
TEST_F(ResourceServiceTest, AFailedItemIsTriedAgainAtTheNextRun) {
  TestReply down;
  down.status = 503;
  publish(1, {{3, "slidestorystyle", 1, stylePack("styles v1")}, {5, "words", 1, "w1"}});
  // Overrides the good body that publish has just served, while the index still lists the item.
  serve("/items/slidestorystyle", down);
  run();
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"enable words v1"}));
  host_.clear();
  publish(1, {{3, "slidestorystyle", 1, stylePack("styles v1")}, {5, "words", 1, "w1"}});
  run();
  // The index is the same as before, yet the pack is enabled: the failed item was taken out of the
  // cached index and so counts as new again. "words" was done and is not repeated.
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"enable slidestorystyle v1"}));
  EXPECT_EQ(readFile(folder_ / "slidestorystyle" / "SlideShowEffect.plist"), "styles v1");
  host_.clear();

  // A newer version that fails keeps the older one's place until it arrives.
  publish(2, {{3, "slidestorystyle", 2, stylePack("styles v2")}, {5, "words", 1, "w1"}});
  serve("/items/slidestorystyle", down);
  run();
  EXPECT_TRUE(host_.calls().empty());
  publish(2, {{3, "slidestorystyle", 2, stylePack("styles v2")}, {5, "words", 1, "w1"}});
  run();
  // The old version is 1, not 2, because the failed run put the previous item back in the cached
  // index.
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"replace slidestorystyle v1->v2"}));
  EXPECT_EQ(readFile(folder_ / "slidestorystyle" / "SlideShowEffect.plist"), "styles v2");
}

TEST_F(ResourceServiceTest, ItemsOnlyComeFromTheResourceService) {
  const auto body = std::string("elsewhere");
  const auto digest = platform::md5Hex(body);
  // Written by hand because publish always uses the server's own address. The digests all match,
  // so each item has one reason to be refused: plain http, another host name for the same port,
  // and a name that climbs out of the folder.
  serve(kIndexPath, "{\"timestamp\":1,\"0\":["
                    "{\"name\":\"notes\",\"version\":1,\"md5\":\"" + digest + "\",\"url\":\"http://" + server_.host() +
                        "/items/x\"},"
                    "{\"name\":\"words\",\"version\":1,\"md5\":\"" + digest + "\",\"url\":\"https://localhost:" +
                        std::to_string(server_.port()) + "/items/x\"},"
                    "{\"name\":\"../escape\",\"version\":1,\"md5\":\"" + digest + "\",\"url\":\"" + itemURL("x") +
                        "\"}]}");
  serve("/items/x", body);
  run();
  // No request at all, so the refusal comes before connecting, not after looking at the reply.
  EXPECT_EQ(requestsFor("/items/x"), 0u);
  EXPECT_FALSE(fs::exists(folder_ / "notes.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "words.txt"));
  // Where "../escape" would land when joined to the pull folder with the type's extension.
  EXPECT_FALSE(fs::exists(dir_.path() / "escape.txt"));
}

TEST_F(ResourceServiceTest, RefusedArchivesLeaveThePreviousPack) {
  publish(1, {{3, "slidestorystyle", 1, stylePack("styles v1")}});
  run();
  host_.clear();
  struct Case {
    std::string what;
    std::vector<platform::testing::RawZipEntry> entries;
  } cases[] = {
      {"climbs out", {{"ok.txt", "x", 0}, {"../evil.txt", "x", 0}}},
      {"absolute", {{"/tmp/evil.txt", "x", 0}}},
      {"link", {{"SlideShowEffect.plist", "/etc/passwd", S_IFLNK | 0777}}},
      {"too large", {{"big.bin", std::string((1u << 20) + 1, 'z'), 0}}},
      {"too many", [] {
         std::vector<platform::testing::RawZipEntry> many;
         // 51 entries, one more than config() allows.
         for (int i = 0; i < 51; ++i) many.push_back({"f" + std::to_string(i), "x", 0});
         return many;
       }()},
  };
  int version = 2;
  for (const auto& c : cases) {
    // A type-3 item is fetched only for a higher version, so each case publishes a new one. The
    // digest matches the archive, which leaves the refusal to the unpacking.
    publish(version, {{3, "slidestorystyle", version, zipBytes(dir_.path(), c.entries)}});
    ++version;
    run();
    EXPECT_EQ(readFile(folder_ / "slidestorystyle" / "SlideShowEffect.plist"), "styles v1") << c.what;
    EXPECT_FALSE(fs::exists(folder_ / "evil.txt")) << c.what;
    // "ok.txt" is a valid entry that comes before the one climbing out; its absence shows that an
    // archive is refused whole, not entry by entry.
    EXPECT_FALSE(fs::exists(folder_ / "slidestorystyle" / "ok.txt")) << c.what;
    EXPECT_TRUE(host_.calls().empty()) << c.what;
    host_.clear();
  }
  // The temporary unpacking folders have to be removed on refusal as well.
  for (const auto& e : fs::directory_iterator(folder_))
    EXPECT_NE(e.path().filename().string().rfind(".work-", 0), 0u) << e.path();
}

TEST_F(ResourceServiceTest, AMalformedOrMissingIndexKeepsTheCachedOne) {
  publish(5, {{3, "slidestorystyle", 1, stylePack("styles v1")}});
  run();
  host_.clear();
  // "{}" is valid JSON but has no timestamp, and must not count as an index that removes every
  // item.
  for (const std::string body : {"not json", "[]", "{}", "{\"timestamp\":"}) {
    serve(kIndexPath, body);
    auto service = run();
    EXPECT_EQ(service->resourceIndex()->timestamp(), 5) << body;
    EXPECT_TRUE(host_.calls().empty()) << body;
  }
  TestReply down;
  down.status = 500;
  // A well-formed index with a different timestamp, so using it despite the failed transfer would
  // show as 9 instead of 5.
  down.body = R"({"timestamp":9})";
  TestReply cut;
  cut.kind = TestReply::Kind::kCut;
  cut.body = R"({"timestamp":9})";
  TestReply huge;
  huge.kind = TestReply::Kind::kEndless;
  // Uses the real limit, since the configuration has no setting for the index size; 64 KiB past it
  // is enough.
  huge.endlessBytes = KyResourceService::kMaxIndexBytes + 65536;
  for (const auto& fault : {down, cut, huge}) {
    serve(kIndexPath, fault);
    EXPECT_EQ(run()->resourceIndex()->timestamp(), 5);
    EXPECT_TRUE(host_.calls().empty());
  }
}

TEST_F(ResourceServiceTest, AnUnsetHostMakesNoConnection) {
  // The server would answer, so an empty request log proves that the service did not ask.
  publish(1, {{0, "notes", 1, "good"}});
  auto c = config();
  c.host.clear();
  auto service = run(c);
  EXPECT_TRUE(server_.received().empty());
  EXPECT_FALSE(fs::exists(folder_ / "notes.txt"));
  EXPECT_TRUE(host_.calls().empty());
  // The downloader refuses too.
  std::string got = "unset";
  // With async false the callback has run by the time the call returns, so reading the local is
  // fine. The starting value "unset" shows that it was called with empty data, not skipped.
  service->downloadResourceFrom(itemURL("notes"), false, [&got](const std::string& data) { got = data; });
  EXPECT_EQ(got, "");
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(ResourceServiceTest, TheFirstRunOfANewVersionStartsAfresh) {
  publish(1, {{0, "notes", 1, "good"}});
  run();
  fs::create_directories(folder_ / "leftover");
  host_.clear();
  // Set only after a normal run has filled the folder and cached an index, so there is something
  // to clear.
  firstRun_ = true;
  run();
  // The cached index goes with the rest of the folder, which is why the host is told "enable" and
  // not "replace".
  EXPECT_FALSE(fs::exists(folder_ / "leftover"));
  EXPECT_EQ(readFile(folder_ / "notes.txt"), "good");
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"enable notes v1"}));  // everything counts as new
}

TEST_F(ResourceServiceTest, PathsFallBackToTheBundleUntilDownloaded) {
  KyResourceService service(config());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // lookup.
  std::ofstream(bundle_ / "a.txt") << "bundled";
  EXPECT_EQ(service.pathForCMSResource("a.txt"), (bundle_ / "a.txt").string());
  std::ofstream(folder_ / "a.txt") << "downloaded";
  EXPECT_EQ(service.pathForCMSResource("a.txt"), (folder_ / "a.txt").string());
  // Both are refused outright, without falling back to the bundle, even though a.txt exists in
  // both folders.
  EXPECT_EQ(service.pathForCMSResource("../a.txt"), "");
  EXPECT_EQ(service.pathForCMSResource("/etc/passwd"), "");
}

}  // namespace
