#include "Lumarch/Components/SSDB/SSDBClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/DataStoreageCompatProtocol.h"
#include "Lumarch/Components/SSDB/Client.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/RunLoop.h"

namespace {

using platform::Data;
using platform::Value;
using ssdb::SSDBTestServer;

Data D(std::string_view s) { return platform::dataFromString(s); }

// A record that stores a reduced copy of itself (its cache stays behind), like the image record. `onStore` runs
// when the copy is made, that is when the record is archived.
class SSDBTestRecord : public platform::Coding, public DataStoreageCompatProtocol {
 public:
  static constexpr const char* kClassName = "SSDBTestRecord";
  static void registerOnce() {
    static const bool once = platform::CodingRegistry::registerClass<SSDBTestRecord>(kClassName);
    (void)once;
  }

  std::string name;
  std::string cache;
  bool reduced = false;
  std::function<void()> onStore;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override {
    coder.encodeString(name, "name");
    coder.encodeString(cache, "cache");
    coder.encodeBool(reduced, "reduced");
  }
  bool initWithCoder(platform::KeyedUnarchiver& coder) override {
    name = coder.decodeString("name").value_or("");
    cache = coder.decodeString("cache").value_or("");
    reduced = coder.decodeBool("reduced");
    return true;
  }
  bool supportsSecureCoding() const override { return true; }
  std::shared_ptr<platform::Coding> dataStoreObject() const override {
    auto copy = std::make_shared<SSDBTestRecord>();
    copy->name = name;
    copy->reduced = true;
    if (onStore) onStore();
    return copy;
  }
};

platform::ClassSet withRecord() {
  auto names = SSDBClient::defaultAllowedClasses().names();
  names.push_back(SSDBTestRecord::kClassName);
  return platform::ClassSet(names);
}

// One server with a token for the suite; each test points the port and token settings at it.
class SSDBClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SSDBTestRecord::registerOnce();
    token_ = new std::string(ssdb::makeAuthToken());
    server_ = new SSDBTestServer();
    std::string error;
    if (!server_->start({.authToken = *token_, .extraConfig = {}}, &error)) {
      delete server_;
      server_ = nullptr;
      FAIL() << "the stand-in server did not start: " << error;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete token_;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    savedPort_ = ssdb::serverPort();
    savedToken_ = ssdb::authToken();
    ssdb::setServerPort(server_->port());
    ssdb::setAuthToken(*token_);
  }
  void TearDown() override {
    ssdb::setServerPort(savedPort_);
    ssdb::setAuthToken(savedToken_);
  }

  std::shared_ptr<SSDBClient> connected() {
    auto c = SSDBClient::clientWithQueue();
    EXPECT_TRUE(c);
    return c;
  }

  static SSDBTestServer* server_;
  static std::string* token_;
  kytest::TempHome home_;  // no configuration file of a real run is ever read
  int savedPort_ = 0;
  std::string savedToken_;
};

SSDBTestServer* SSDBClientTest::server_ = nullptr;
std::string* SSDBClientTest::token_ = nullptr;

TEST_F(SSDBClientTest, RoundTripsBytesStringsAndObjects) {
  auto c = connected();
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->disconnected());

  // Bytes: an empty value is a value, a missing key is none.
  EXPECT_TRUE(c->set("rt:bytes", D(std::string("a\0b\xff", 4))));
  EXPECT_EQ(c->get("rt:bytes"), D(std::string("a\0b\xff", 4)));
  EXPECT_TRUE(c->set("rt:empty", Data{}));
  ASSERT_TRUE(c->get("rt:empty"));
  EXPECT_TRUE(c->get("rt:empty")->empty());
  EXPECT_FALSE(c->get("rt:missing"));
  EXPECT_TRUE(c->exists("rt:bytes"));
  EXPECT_FALSE(c->exists("rt:missing"));

  // Strings go up to their first NUL, keys too; a stored value that is not UTF-8 reads as no string.
  EXPECT_TRUE(c->setString(std::string("rt:nul\0tail", 11), std::string("before\0after", 12)));
  EXPECT_EQ(c->getString("rt:nul"), "before");
  EXPECT_EQ(c->getString("rt:bytes"), std::nullopt);
  EXPECT_TRUE(c->hsetString("rt:h", "f", "中文"));
  EXPECT_EQ(c->hgetString("rt:h", "f"), "中文");

  // Objects: plain values and collections.
  const Value dict(Value::Dictionary{{"n", 7}, {"s", "text"}, {"a", Value::Array{1.5, "x", D("raw")}}});
  const struct {
    const char* name;
    Value value;
  } objects[] = {{"string", "hello"}, {"number", -42}, {"dictionary", dict}, {"date", platform::Date::fromTimeIntervalSince1970(1e9)}};
  for (const auto& o : objects) {
    EXPECT_TRUE(c->setObject(std::string("rt:obj:") + o.name, o.value)) << o.name;
    EXPECT_EQ(c->getObject(std::string("rt:obj:") + o.name), o.value) << o.name;
    EXPECT_TRUE(c->hsetObject("rt:objh", o.name, o.value)) << o.name;
    EXPECT_EQ(c->hgetObject("rt:objh", o.name), o.value) << o.name;
  }
  EXPECT_TRUE(c->del("rt:obj:string"));
  EXPECT_TRUE(c->getObject("rt:obj:string").isNull());

  // Multi and scan forms: values alone for objects, keys and values alternately for bytes.
  EXPECT_TRUE(c->multiSetObject({{"sc:1", "one"}, {"sc:2", 2}}));
  EXPECT_TRUE(c->set("sc:3", D("not an archive")));
  EXPECT_EQ(c->scanObjectWithKeyStart("sc:", "sc:~", 10), (std::vector<Value>{"one", 2}));
  EXPECT_EQ(c->rscanObjectWithKeyStart("sc:~", "sc:", 10), (std::vector<Value>{2, "one"}));
  const auto raw = c->scanWithKeyStart("sc:", "sc:~", 10);
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), 6u);
  EXPECT_EQ((*raw)[4], D("sc:3"));
  EXPECT_EQ((*raw)[5], D("not an archive"));
  EXPECT_EQ(c->keysWithStart("sc:", "sc:~", 2), (std::vector<std::string>{"sc:1", "sc:2"}));
  EXPECT_EQ(c->multiGetObject({"sc:2", "sc:none", "sc:1"}), (std::vector<Value>{2, "one"}));
  EXPECT_TRUE(c->multiDel({"sc:1", "sc:2", "sc:3"}));
  EXPECT_EQ(c->keysWithStart("sc:", "sc:~", 10), std::vector<std::string>{});

  // Queues.
  EXPECT_TRUE(c->qpushObject("rt:q", std::vector<Value>{"a", "b"}));
  EXPECT_TRUE(c->qpushFront("rt:q", D("raw")));
  EXPECT_EQ(c->qsize("rt:q"), 3);
  EXPECT_EQ(c->qfront("rt:q"), D("raw"));
  EXPECT_EQ(c->qbackObject("rt:q"), Value("b"));
  EXPECT_EQ(c->qrangeObject("rt:q", 0, 10), (std::vector<Value>{"a", "b"})) << "the raw item does not decode";
  EXPECT_TRUE(c->qsetObject("rt:q", 0, "front"));
  EXPECT_EQ(c->qpopObject("rt:q"), Value("front"));
  EXPECT_EQ(c->qpop_back("rt:q", 5)->size(), 2u);
  EXPECT_FALSE(c->qpop("rt:q")) << "empty queue";
  EXPECT_TRUE(c->qclear("rt:q"));
}

TEST_F(SSDBClientTest, GuardsAndEdgeResults) {
  auto c = connected();
  ASSERT_TRUE(c);
  // Guarded arguments fail at once; unguarded ones make their request.
  EXPECT_FALSE(c->get(""));
  EXPECT_FALSE(c->set("", D("v")));
  EXPECT_FALSE(c->multiGet({}));
  EXPECT_TRUE(c->multiDel({}));
  EXPECT_TRUE(c->hset("", "f", D("v"))) << "only the field key is guarded";
  EXPECT_EQ(c->hget("", "f"), D("v"));
  EXPECT_EQ(c->hgetall("")->size(), 2u);
  EXPECT_FALSE(c->hclear(""));
  EXPECT_EQ(c->zget("", "m"), 0);
  EXPECT_EQ(c->zget("ge:z", "missing"), -1);
  EXPECT_FALSE(c->disconnected()) << "guards are not connection losses";

  // Every entry of a score listing reads as a number, the members too.
  EXPECT_TRUE(c->multiZSet("ge:z", {{"abc", 5}, {"12x", 7}}));
  EXPECT_EQ(c->zscan("ge:z", "", std::nullopt, std::nullopt, 10), (std::vector<std::int64_t>{0, 5, 12, 7}));
  EXPECT_EQ(c->zget("ge:z", "12x"), 7);
  EXPECT_TRUE(c->zexists("ge:z", "abc"));
  EXPECT_FALSE(c->hexists("ge:z", "abc")) << "zexists asks the sorted set, not a hash";
  EXPECT_EQ(c->zkeys("ge:z", "", 6, std::nullopt, 10), (std::vector<std::string>{"12x"}));
  EXPECT_TRUE(c->zdel("ge:z"));
  EXPECT_EQ(c->zget("ge:z", "abc"), -1);

  // A listing entry that is not text is left out of a string listing.
  EXPECT_TRUE(c->hset("ge:h", std::string("bad\xff", 4), D("1")));
  EXPECT_TRUE(c->hset("ge:h", "good", D("2")));
  EXPECT_EQ(c->hkeys("ge:h", "", "", 10), (std::vector<std::string>{"good"}));
}

TEST_F(SSDBClientTest, DecodesOnlyAllowedClassesAndStoresTheReducedCopy) {
  auto c = connected();
  ASSERT_TRUE(c);
  auto record = std::make_shared<SSDBTestRecord>();
  record->name = "IMG_0001.JPG";
  record->cache = "decoded pixels";
  ASSERT_TRUE(c->setObject("dec:record", Value(record)));
  ASSERT_TRUE(c->setObject("dec:list", Value(Value::Array{Value(record), "tail"})));

  EXPECT_TRUE(c->getObject("dec:record").isNull()) << "a record class that was not allowed";
  EXPECT_TRUE(c->getObject("dec:list").isNull());
  c->setAllowedClasses(withRecord());
  for (const char* key : {"dec:record", "dec:list"}) {
    const Value v = c->getObject(key);
    const auto stored = v.isArray() ? v.at(0).object<SSDBTestRecord>() : v.object<SSDBTestRecord>();
    ASSERT_TRUE(stored) << key;
    EXPECT_EQ(stored->name, "IMG_0001.JPG") << key;
    EXPECT_TRUE(stored->reduced) << key << ": the stored copy, not the live record";
    EXPECT_EQ(stored->cache, "") << key;
  }

  // Hostile bytes under a key decode as nothing, whatever they hold.
  const auto archive = c->dataFromObject(Value(Value::Dictionary{{"k", "v"}}));
  ASSERT_TRUE(archive);
  const struct {
    const char* name;
    Data bytes;
  } bad[] = {{"not an archive", D("plain text")},
             {"truncated archive", Data(archive->begin(), archive->begin() + archive->size() / 2)},
             {"empty", Data{}}};
  for (const auto& b : bad) {
    ASSERT_TRUE(c->set("dec:bad", b.bytes)) << b.name;
    EXPECT_TRUE(c->getObject("dec:bad").isNull()) << b.name;
  }
}

TEST_F(SSDBClientTest, ArchivesTheObjectAtTheTimeOfTheCall) {
  // The client's queue is held busy, so the request waits; meanwhile the page changes its record.
  const auto queue = platform::DispatchQueue::serial("ssdb-test-held");
  platform::DispatchSemaphore release;
  auto c = SSDBClient::clientWithQueue(queue);
  ASSERT_TRUE(c);
  c->setAllowedClasses(withRecord());
  queue.async([release] { release.wait(); });

  auto record = std::make_shared<SSDBTestRecord>();
  record->name = "before";
  std::atomic<bool> archived{false};
  record->onStore = [&archived] { archived = true; };
  std::atomic<bool> stored{false};
  std::thread writer([&] { stored = c->setObject("at:record", Value(record)); });
  ASSERT_TRUE(kytest::waitFor([&] { return archived.load(); }));
  record->name = "after";  // the writer no longer reads the record
  release.signal();
  writer.join();
  ASSERT_TRUE(stored);
  const auto read = c->getObject("at:record").object<SSDBTestRecord>();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "before");
}

TEST_F(SSDBClientTest, ThreadsSharingAClientAreServedInTurn) {
  auto c = connected();
  ASSERT_TRUE(c);
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string key = "mt:" + std::to_string(t) + ":" + std::to_string(i);
        if (!c->setString(key, key) || c->getString(key) != key) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(SSDBClientTest, RefusesAListenerThatIsNotOurServer) {
  SSDBTestServer otherToken;
  SSDBTestServer noAuth;
  std::string error;
  ASSERT_TRUE(otherToken.start({.authToken = ssdb::makeAuthToken(), .extraConfig = {}}, &error)) << error;
  ASSERT_TRUE(noAuth.start(&error)) << error;
  const struct {
    const char* name;
    int port;
    std::string token;
  } cases[] = {
      {"a server with another token", otherToken.port(), *token_},
      {"a server without authentication", noAuth.port(), *token_},
      {"our server, but no token known", server_->port(), ""},
      {"nothing listening", SSDBTestServer::freePort(), *token_},
  };
  for (const auto& c : cases) {
    ssdb::setServerPort(c.port);
    ssdb::setAuthToken(c.token);
    EXPECT_EQ(SSDBClient::clientWithQueue(), nullptr) << c.name;
    auto client = SSDBClient::create();
    client->connect();
    EXPECT_FALSE(client->isConnected()) << c.name;
    EXPECT_FALSE(client->setString("k", "v")) << c.name;
  }
  // The token of the run is also found in the owner-only configuration, for a process that did not write it, and
  // so is the port (the supervisor may have moved the server off the usual one).
  kytest::writeFile(home_.dataHome() / "group.com.orvane.lumarch" / "SSDBRocks" / "ssdb.conf",
                    "work_dir = x\nserver:\n\tport: " + std::to_string(server_->port()) + "\n\tauth: " + *token_ + "\n");
  ssdb::setServerPort(SSDBTestServer::freePort());
  ssdb::setAuthToken("");
  EXPECT_NE(SSDBClient::clientWithQueue(), nullptr);
}

TEST_F(SSDBClientTest, LostConnectionsAreMarkedThenReconnectedOrReported) {
  SSDBTestServer later;
  std::string error;
  ASSERT_TRUE(later.start({.authToken = *token_, .extraConfig = {}}, &error)) << error;
  ASSERT_TRUE(later.stop());
  ssdb::setServerPort(later.port());

  // Without reconnection: the first failure marks, every later one tells the owner on the main queue.
  auto c = SSDBClient::create();
  c->connect();
  ASSERT_FALSE(c->isConnected());
  std::atomic<int> told{0};
  std::shared_ptr<SSDBClient> toldWith;
  c->setDisconnectedBlock([&](const std::shared_ptr<SSDBClient>& client) {
    toldWith = client;
    ++told;
  });
  EXPECT_FALSE(c->setString("k", "v"));
  EXPECT_TRUE(c->disconnected());
  EXPECT_FALSE(c->get("k"));
  EXPECT_FALSE(c->set("", D("v"))) << "no connection is reported before the guard is looked at";
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return told.load() >= 2; }, 30));
  EXPECT_EQ(told.load(), 2) << "once for each failure after the first";
  EXPECT_EQ(toldWith, c);
  toldWith.reset();

  // With reconnection, once the server is back: the first failure marks, the second reconnects during its own
  // call and still fails, the third succeeds.
  auto r = SSDBClient::create();
  r->setReconnect(true);
  r->connect();
  ASSERT_FALSE(r->isConnected());
  ASSERT_TRUE(later.restart(&error)) << error;
  EXPECT_FALSE(r->setString("k", "v"));
  EXPECT_TRUE(r->disconnected());
  EXPECT_FALSE(r->setString("k", "v"));
  EXPECT_TRUE(r->isConnected());
  EXPECT_FALSE(r->disconnected());
  EXPECT_TRUE(r->setString("k", "v"));

  // A server that goes away under a connected client: the request reports the loss, and the client recovers.
  later.kill();
  EXPECT_FALSE(r->setString("k", "w"));
  EXPECT_TRUE(r->disconnected());
  ASSERT_TRUE(later.restart(&error)) << error;
  EXPECT_FALSE(r->getString("k")) << "this failure reconnects";
  EXPECT_EQ(r->getString("k"), "v");

  // The shared client is one client, reachable or not.
  EXPECT_EQ(SSDBClient::sharedClient(), SSDBClient::sharedClient());
  EXPECT_TRUE(SSDBClient::sharedClient()->reconnect());
  // Waiting for a server that never comes gives nothing.
  ssdb::setServerPort(SSDBTestServer::freePort());
  EXPECT_EQ(SSDBClient::clientWithQueue({}, true), nullptr);
}

}  // namespace
