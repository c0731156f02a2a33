/*
 * Offers the commands of an SSDB server as blocking calls with typed results: raw data, text,
 * decoded objects or numbers. A command checks ready() and hands a closure to perform(), which
 * runs it on queue_ against client_ and reports a lost connection to setDisconnected(). Helpers
 * such as single() and dataArray() wrap perform() and convert the reply on the caller's thread.
 * The atomic flags tell whether a connection exists and whether its loss was reported; mu_ guards
 * the disconnect block and the allowed classes. connect() must have succeeded before a command can
 * reach the server.
 */
#include "Lumarch/Components/SSDB/SSDBClient.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <span>
#include <thread>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/DataStoreageCompatProtocol.h"
#include "Lumarch/Components/SSDB/Client.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/SSDBManager.h"
#include "Lumarch/Components/SSDB/SSDBPeerCheck.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

using ssdb::Client;
using ssdb::ReplyStatus;
using platform::Value;
using List = std::vector<std::string>;

namespace {

// Together these bound the wait in clientWithQueue(): ten attempts with 100 ms after each, so
// about one second plus the time spent connecting.
constexpr int kWaitAttempts = 10;
constexpr auto kWaitPause = std::chrono::milliseconds(100);

// A string argument as the server receives it: up to its first NUL character.
std::string text(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

// Cuts each string as text() does and keeps their number and order.
List texts(const std::vector<std::string>& v) {
  List out;
  out.reserve(v.size());
  for (const auto& s : v) out.push_back(text(s));
  return out;
}

// Binary values keep all their bytes, NULs included, unlike keys and strings, which go through
// text().
std::string bytes(const platform::Data& d) { return std::string(d.begin(), d.end()); }
platform::Data toData(const std::string& s) { return platform::Data(s.begin(), s.end()); }

// Works out the code point of each character, because the bit patterns of the bytes alone do not
// reveal overlong forms or surrogates. The lead byte gives n, the number of bytes that follow it:
// for C3 A9, n is 1 and the code point is 3 * 64 + 41 = 233, U+00E9. An empty string is valid.
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i is still at the lead byte, so the sequence needs n + 1 bytes from there. A lone C3 at the
    // end leaves 1 <= 1 and fails. This also keeps s[i + k] within the string in the loop.
    if (s.size() - i <= n) return false;  // truncated sequence
    for (std::size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      // A continuation byte has the form 10xxxxxx; its low six bits are appended to the code
      // point.
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Where our server listens and the token that proves a connection to it: the settings of this process's
// supervisor, else what a supervisor wrote into the owner-only configuration (which also names the port it moved
// to when the usual one was taken). An empty token when neither is known.
struct Endpoint {
  int port = 0;
  std::string token;
};

// Called for each connection attempt, so a token or port written to the configuration later is
// found without a restart. An early return after the first one leaves the token empty, which
// connectOnQueue() takes to mean that there is no server to connect to.
Endpoint currentEndpoint() {
  Endpoint e{ssdb::serverPort(), ssdb::authToken()};
  if (!e.token.empty()) return e;
  const auto path = KyGroupsPathHelper::SSDBRocksPathURL(SSDBManager::kConfigFileName);
  if (!path) return e;
  const auto config = ssdb::ConfigFile::load(*path);
  if (!config) return e;
  const auto value = config->value(std::string("server.") + ssdb::kAuthConfigKey);
  if (!value || !ssdb::isValidAuthToken(*value)) return e;
  // The file's port is considered only once its token has proved valid, so the two are taken from
  // there together.
  e.token = *value;
  const std::string port = config->value("server.port").value_or("");
  char* end = nullptr;
  // strtol stops at the first character that is not a digit, so the test of end refuses "8080x",
  // and the range test refuses 70000. In both cases the port from serverPort() stays.
  const long v = std::strtol(port.c_str(), &end, 10);
  if (!port.empty() && *end == '\0' && v >= 1 && v <= 65535) e.port = static_cast<int>(v);
  return e;
}

}  // namespace

// ---- creation ----

std::shared_ptr<SSDBClient> SSDBClient::create(platform::DispatchQueue queue) {
  // A client has to be held by a shared_ptr: setDisconnected() uses weak_from_this(), which gives
  // an empty pointer for an object held in another way.
  return std::shared_ptr<SSDBClient>(new SSDBClient(std::move(queue)));
}

// Without a queue from the caller the client makes a serial one of its own. Commands use client_
// without a lock, so a queue that is passed in must also run one task at a time.
SSDBClient::SSDBClient(platform::DispatchQueue queue)
    : queue_(queue ? std::move(queue) : platform::DispatchQueue::serial("")), allowed_(defaultAllowedClasses()) {}

// The connection is dropped on the queue, where the commands use it. Because runOnQueue() waits
// for the task, capturing this is valid even in the destructor. A client without a connection does
// not touch the queue.
SSDBClient::~SSDBClient() {
  if (!client_) return;
  runOnQueue([this] {
    client_.reset();
    connected_.store(false);
  });
}

std::shared_ptr<SSDBClient> SSDBClient::sharedClient() {
  // Never destroyed: commands may still arrive from background loops while static objects are torn down.
  static auto* shared = new std::shared_ptr<SSDBClient>([] {
    auto c = create();
    // Set before the first connect(), whose outcome is not checked here: if the server is not up
    // yet, the pointer is handed out all the same, and later commands try to connect again through
    // ready().
    c->setReconnect(true);
    c->connect();
    return c;
  }());
  return *shared;
}

std::shared_ptr<SSDBClient> SSDBClient::clientWithQueue(platform::DispatchQueue queue) {
  return clientWithQueue(std::move(queue), false);
}

// Gives a connected client or null; one that failed to connect is destroyed on return. With
// waitUntilConnect the calling thread is blocked, and the pause follows a successful attempt too,
// so that way costs at least 100 ms.
std::shared_ptr<SSDBClient> SSDBClient::clientWithQueue(platform::DispatchQueue queue, bool waitUntilConnect) {
  auto c = create(std::move(queue));
  if (!waitUntilConnect) {
    c->connect();
  } else {
    for (int i = 0; i < kWaitAttempts && !c->isConnected(); ++i) {
      c->connect();
      std::this_thread::sleep_for(kWaitPause);
    }
  }
  return c->isConnected() ? c : nullptr;
}

// ---- state ----

SSDBClient::DisconnectedBlock SSDBClient::disconnectedBlock() const {
  // The caller gets a copy and runs it without holding mu_, so the block may itself call
  // setDisconnectedBlock().
  std::lock_guard lock(mu_);
  return disconnectedBlock_;
}

void SSDBClient::setDisconnectedBlock(DisconnectedBlock block) {
  std::lock_guard lock(mu_);
  disconnectedBlock_ = std::move(block);
}

// The classes decode() accepts until setAllowedClasses() is called: plain values and containers,
// with the mutable forms listed separately. To read back objects of another class, the caller has
// to widen the set first.
const platform::ClassSet& SSDBClient::defaultAllowedClasses() {
  using platform::ArchiveClass;
  static const platform::ClassSet kPlain{ArchiveClass::kString, ArchiveClass::kMutableString, ArchiveClass::kNumber,
                                         ArchiveClass::kData,   ArchiveClass::kMutableData,   ArchiveClass::kDate,
                                         ArchiveClass::kUrl,    ArchiveClass::kArray,         ArchiveClass::kMutableArray,
                                         ArchiveClass::kDictionary, ArchiveClass::kMutableDictionary};
  return kPlain;
}

// Returned by value, so that a decoding in progress keeps one fixed set while another thread
// replaces it.
platform::ClassSet SSDBClient::allowedClasses() const {
  std::lock_guard lock(mu_);
  return allowed_;
}

void SSDBClient::setAllowedClasses(platform::ClassSet classes) {
  std::lock_guard lock(mu_);
  allowed_ = std::move(classes);
}

// Acts on the second report in a row. The first finds disconnected_ false and merely sets it; the
// next one reconnects if reconnect_ is set, and otherwise has the block called. A successful
// connection clears the flag, and the sequence starts over. Running on the queue keeps reading and
// setting the flag in one piece with any connection attempt.
void SSDBClient::setDisconnected(bool value) {
  runOnQueue([&] {
    const bool was = disconnected_.load();
    if (was && reconnect_.load()) {
      // Stored before connecting, because success sets the flag to false; storing it afterwards
      // would mark the new connection as lost. If the attempt fails, a true value stays, and the
      // next report tries again.
      disconnected_.store(value);
      connectOnQueue();
      return;
    }
    if (was && disconnectedBlock()) {
      // Posted to the main queue and not called here, so the application's block does not hold up
      // queue_. The weak pointer lets the client be destroyed in the meantime, and the block is
      // fetched again on delivery, so one that was removed by then is not called.
      KyDispatch::main().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto block = self->disconnectedBlock()) block(self);
      });
    }
    disconnected_.store(value);
  });
}

void SSDBClient::connect() {
  runOnQueue([this] { connectOnQueue(); });
}

// Must run on queue_, since it replaces the client_ that commands use there. The old connection is
// dropped first, so each early return leaves the client unconnected and ready() gives false.
void SSDBClient::connectOnQueue() {
  client_.reset();
  connected_.store(false);
  const auto [port, token] = currentEndpoint();
  if (token.empty()) {
    // exchange() gives the former value, so one refusal is logged and the repeated attempts after
    // it stay quiet. The three messages share this flag: whichever comes first is the only one
    // written.
    if (!refusalLogged_.exchange(true)) KyLogWarn("No SSDB auth token is known; not connecting");
    return;
  }
  // Checked before the token is sent: a listener of another user must not learn it.
  if (!ssdb::listenersOwnedBy(port, ::geteuid())) {
    if (!refusalLogged_.exchange(true)) KyLogWarn("No SSDB server of this user listens on port %d", port);
    return;
  }
  client_ = Client::connect(ssdb::kServerHost, port, token);
  if (!client_) {
    if (!refusalLogged_.exchange(true)) KyLogWarn("The listener on SSDB port %d did not accept our token", port);
    return;
  }
  // Set once client_ exists, because ready() lets commands through as soon as it reads true.
  connected_.store(true);
  disconnected_.store(false);
}

// Returns only after fn has run. The callers depend on this: their closures capture locals by
// reference, which would be gone if the work were merely posted.
void SSDBClient::runOnQueue(const std::function<void()>& fn) const {
  if (queue_.isCurrent()) {
    fn();  // already on the queue (a misuse, see the header): waiting for it would never end
  } else {
    queue_.sync(fn);
  }
}

// ---- conversions ----

std::optional<platform::Data> SSDBClient::dataFromObject(const Value& object) const {
  DataStoreArchiverDelegate substitute;
  platform::Error error;
  auto archive = platform::KeyedArchiver::archivedData(object, false, &error, &substitute);
  // The caller gets nullopt and gives its command up before anything is sent.
  if (!archive) KyLogDebug("SSDB value not archived: %s", error.description().c_str());
  return archive;
}

// The archive as a string of bytes, the type in which the client's commands take their values.
std::optional<std::string> SSDBClient::stdStringFromObject(const Value& object) const {
  auto d = dataFromObject(object);
  if (!d) return std::nullopt;
  return bytes(*d);
}

// All or nothing: a single value that cannot be archived discards the map, so the command is not
// sent with a part of the entries. Keys that differ only after a NUL become one, and the value
// visited last stays.
std::optional<std::map<std::string, std::string>> SSDBClient::mapFromObjectDict(const Value::Dictionary& dict) const {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : dict) {
    auto archive = stdStringFromObject(value);
    if (!archive) return std::nullopt;
    out[text(key)] = std::move(*archive);
  }
  return out;
}

// Also all or nothing. The order is kept, which matters for the queue pushes that use it.
std::optional<std::vector<std::string>> SSDBClient::vectorFromObjectArray(const std::vector<Value>& array) const {
  std::vector<std::string> out;
  out.reserve(array.size());
  for (const auto& value : array) {
    auto archive = stdStringFromObject(value);
    if (!archive) return std::nullopt;
    out.push_back(std::move(*archive));
  }
  return out;
}

// Reads the stored bytes in place, without a copy. The allowed classes are those set at the time
// of decoding, so widening them also helps with values that were stored earlier.
Value SSDBClient::decode(const std::string& stored) const {
  const auto* p = reinterpret_cast<const std::uint8_t*>(stored.data());
  return platform::KeyedUnarchiver::unarchivedObjectOfClasses(std::span<const std::uint8_t>(p, stored.size()),
                                                              allowedClasses());
}

// Entries that decode to null are left out, so the result can be shorter than the reply, and its
// positions need not match those of the keys asked for.
std::vector<Value> SSDBClient::decodeAll(const std::vector<std::string>& entries) const {
  std::vector<Value> out;
  for (const auto& e : entries) {
    Value v = decode(e);
    if (!v.isNull()) out.push_back(std::move(v));
  }
  return out;
}

// ---- the command run ----

bool SSDBClient::ready() {
  if (connected_.load()) return true;
  // This may reconnect at once, yet the answer is still false: the present command is given up,
  // and the next one uses the new connection.
  setDisconnected(true);
  return false;
}

// The commands all reach the server through here. If client_ is empty, fn is not called and the
// status keeps its default value. The loss of the connection is reported only after the queue task
// has ended, since setDisconnected() runs a task of its own there and may replace the client that
// fn was using.
ReplyStatus SSDBClient::perform(const std::function<ReplyStatus(Client&)>& fn) {
  ReplyStatus status;
  runOnQueue([&] {
    if (client_) status = fn(*client_);  // a failed reconnection in between may have emptied it
  });
  if (status.code() == "disconnected") setDisconnected(true);
  return status;
}

bool SSDBClient::status(const std::function<ReplyStatus(Client&)>& fn) { return perform(fn).ok(); }

// out is written on the queue and read after perform() has returned, so it needs no lock. Any
// status but ok gives nullopt, and what fn may have written is then ignored.
std::optional<std::string> SSDBClient::single(const std::function<ReplyStatus(Client&, std::string*)>& fn) {
  std::string out;
  if (!perform([&](Client& c) { return fn(c, &out); }).ok()) return std::nullopt;
  return out;
}

// nullopt means that the command did not succeed, an empty list that it did and brought nothing.
// The other list helpers keep this distinction.
std::optional<std::vector<platform::Data>> SSDBClient::dataArray(
    const std::function<ReplyStatus(Client&, List*)>& fn) {
  List out;
  if (!perform([&](Client& c) { return fn(c, &out); }).ok()) return std::nullopt;
  std::vector<platform::Data> result;
  result.reserve(out.size());
  for (const auto& s : out) result.push_back(toData(s));
  return result;
}

// Decoding starts after perform() has returned, so a long reply does not keep the queue from other
// commands while its objects are built.
std::optional<std::vector<Value>> SSDBClient::objectArray(const std::function<ReplyStatus(Client&, List*)>& fn) {
  List out;
  if (!perform([&](Client& c) { return fn(c, &out); }).ok()) return std::nullopt;
  return decodeAll(out);
}

// As entries may be dropped, the result cannot be paired by position with another list.
std::optional<std::vector<std::string>> SSDBClient::stringArray(const std::function<ReplyStatus(Client&, List*)>& fn) {
  List out;
  if (!perform([&](Client& c) { return fn(c, &out); }).ok()) return std::nullopt;
  std::vector<std::string> result;
  result.reserve(out.size());
  for (auto& s : out)
    if (isValidUtf8(s)) result.push_back(std::move(s));  // an entry that is not text is left out
  return result;
}

// Keeps one number for each string of the reply. strtoll reads up to the first character that does
// not fit, so "12ab" gives 12, and text without leading digits gives 0.
std::optional<std::vector<std::int64_t>> SSDBClient::numberArray(
    const std::function<ReplyStatus(Client&, List*)>& fn) {
  List out;
  if (!perform([&](Client& c) { return fn(c, &out); }).ok()) return std::nullopt;
  std::vector<std::int64_t> result;
  result.reserve(out.size());
  for (const auto& s : out) result.push_back(std::strtoll(s.c_str(), nullptr, 10));
  return result;
}

namespace {

std::optional<platform::Data> asData(std::optional<std::string> s) {
  if (!s) return std::nullopt;
  return toData(*s);
}

// Bytes that are not valid UTF-8 look the same to the caller as a missing key; the calls that
// return Data still give them.
std::optional<std::string> asText(std::optional<std::string> s) {
  if (!s || !isValidUtf8(*s)) return std::nullopt;
  return s;
}

}  // namespace

// ---- key-value ----

std::int64_t SSDBClient::dbsize() {
  if (!ready()) return 0;
  std::int64_t n = 0;
  // The status is not looked at: n stays 0 unless the client writes it, so 0 can mean an empty
  // database or a failed command.
  perform([&](Client& c) { return c.dbsize(&n); });
  return n;
}

bool SSDBClient::exists(std::string_view key) {
  if (!ready()) return false;
  std::int64_t n = 0;
  // A command that could not run leaves n at 0 and reads as "not there"; hexists() and zexists()
  // work alike.
  perform([&](Client& c) { return c.exists(text(key), &n); });
  return n != 0;
}

std::optional<platform::Data> SSDBClient::get(std::string_view key) {
  // ready() is asked first, so even a call with an empty key takes part in noticing and repairing
  // a lost connection. The test of the key then saves a trip to the server. The commands below
  // keep this order.
  if (!ready() || key.empty()) return std::nullopt;
  return asData(single([&](Client& c, std::string* out) { return c.get(text(key), out); }));
}

bool SSDBClient::set(std::string_view key, const Data& value) {
  if (!ready() || key.empty()) return false;
  // The value is stored whole: the five bytes "ab\0cd" stay five, whereas setString() would store
  // the two before the NUL.
  return status([&](Client& c) { return c.set(text(key), bytes(value)); });
}

std::optional<std::string> SSDBClient::getString(std::string_view key) {
  if (!ready() || key.empty()) return std::nullopt;
  return asText(single([&](Client& c, std::string* out) { return c.get(text(key), out); }));
}

bool SSDBClient::setString(std::string_view key, std::string_view value) {
  if (!ready() || key.empty()) return false;
  return status([&](Client& c) { return c.set(text(key), text(value)); });
}

Value SSDBClient::getObject(std::string_view key) {
  if (!ready() || key.empty()) return Value();
  const auto s = single([&](Client& c, std::string* out) { return c.get(text(key), out); });
  // A null Value can thus mean a missing key, a failed command or bytes that do not decode to an
  // allowed class.
  return s ? decode(*s) : Value();
}

bool SSDBClient::setObject(std::string_view key, const Value& value) {
  if (!ready() || key.empty()) return false;
  const auto archive = stdStringFromObject(value);  // now, on the caller's thread: the value as it is at the call
  if (!archive) return false;
  return status([&](Client& c) { return c.set(text(key), *archive); });
}

bool SSDBClient::del(std::string_view key) {
  if (!ready() || key.empty()) return false;
  return status([&](Client& c) { return c.del(text(key)); });
}

// The limit is signed here but unsigned in the client, so -1 becomes 18446744073709551615, which
// is as good as no limit. The scans with a key range cast it in the same way.
std::optional<std::vector<std::string>> SSDBClient::keysWithStart(std::string_view start, std::string_view end,
                                                                  std::int64_t limit) {
  if (!ready()) return std::nullopt;
  return stringArray([&](Client& c, List* out) {
    return c.keys(text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

// The strings of the reply are handed on as one flat list, each as a Data of its own, with nothing
// dropped.
std::optional<std::vector<platform::Data>> SSDBClient::scanWithKeyStart(std::string_view start, std::string_view end,
                                                                        std::int64_t limit) {
  if (!ready()) return std::nullopt;
  return dataArray([&](Client& c, List* out) {
    return c.scan(text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

// Runs the same scan as scanWithKeyStart(), but strings of the reply that do not decode are
// dropped and do not make the call fail.
std::optional<std::vector<Value>> SSDBClient::scanObjectWithKeyStart(std::string_view start, std::string_view end,
                                                                     std::int64_t limit) {
  if (!ready()) return std::nullopt;
  return objectArray([&](Client& c, List* out) {
    return c.scan(text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<platform::Data>> SSDBClient::rscanWithKeyStart(std::string_view start, std::string_view end,
                                                                         std::int64_t limit) {
  if (!ready()) return std::nullopt;
  // Differs from scanWithKeyStart() only in the direction of the scan, so start is the end of the
  // range from which it sets out.
  return dataArray([&](Client& c, List* out) {
    return c.rscan(text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<Value>> SSDBClient::rscanObjectWithKeyStart(std::string_view start, std::string_view end,
                                                                      std::int64_t limit) {
  if (!ready()) return std::nullopt;
  return objectArray([&](Client& c, List* out) {
    return c.rscan(text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<platform::Data>> SSDBClient::multiGet(const std::vector<std::string>& keys) {
  // An empty list of keys gives nullopt without a request, whereas multiDel() sends its list on
  // whatever its length.
  if (!ready() || keys.empty()) return std::nullopt;
  return dataArray([&](Client& c, List* out) { return c.multi_get(texts(keys), out); });
}

bool SSDBClient::multiSet(const std::map<std::string, Data>& entries) {
  if (!ready()) return false;
  std::map<std::string, std::string> kvs;
  // The map is built again because its keys are cut at a NUL, and two of them may become equal: of
  // "a\0x" and "a\0y", the second comes later in map order, so its value is stored under "a".
  for (const auto& [k, v] : entries) kvs[text(k)] = bytes(v);
  return status([&](Client& c) { return c.multi_set(kvs); });
}

bool SSDBClient::multiDel(const std::vector<std::string>& keys) {
  if (!ready()) return false;
  return status([&](Client& c) { return c.multi_del(texts(keys)); });
}

std::optional<std::vector<Value>> SSDBClient::multiGetObject(const std::vector<std::string>& keys) {
  if (!ready() || keys.empty()) return std::nullopt;
  return objectArray([&](Client& c, List* out) { return c.multi_get(texts(keys), out); });
}

bool SSDBClient::multiSetObject(const Value::Dictionary& entries) {
  if (!ready()) return false;
  // Archived on the calling thread, before the queue is entered; on failure the server has not
  // been touched.
  const auto kvs = mapFromObjectDict(entries);
  if (!kvs) return false;
  return status([&](Client& c) { return c.multi_set(*kvs); });
}

// ---- hashes ----

bool SSDBClient::hexists(std::string_view name, std::string_view key) {
  if (!ready()) return false;
  std::int64_t n = 0;
  perform([&](Client& c) { return c.hexists(text(name), text(key), &n); });
  return n != 0;
}

std::optional<platform::Data> SSDBClient::hget(std::string_view name, std::string_view key) {
  // Only the field key is tested, and an empty hash name is sent on. hclear(), hkeys() and the
  // hash scans test the name instead.
  if (!ready() || key.empty()) return std::nullopt;
  return asData(single([&](Client& c, std::string* out) { return c.hget(text(name), text(key), out); }));
}

bool SSDBClient::hset(std::string_view name, std::string_view key, const Data& value) {
  if (!ready() || key.empty()) return false;
  return status([&](Client& c) { return c.hset(text(name), text(key), bytes(value)); });
}

bool SSDBClient::hdel(std::string_view name, std::string_view key) {
  if (!ready() || key.empty()) return false;
  return status([&](Client& c) { return c.hdel(text(name), text(key)); });
}

std::optional<std::string> SSDBClient::hgetString(std::string_view name, std::string_view key) {
  if (!ready() || key.empty()) return std::nullopt;
  return asText(single([&](Client& c, std::string* out) { return c.hget(text(name), text(key), out); }));
}

bool SSDBClient::hsetString(std::string_view name, std::string_view key, std::string_view value) {
  if (!ready() || key.empty()) return false;
  return status([&](Client& c) { return c.hset(text(name), text(key), text(value)); });
}

Value SSDBClient::hgetObject(std::string_view name, std::string_view key) {
  if (!ready() || key.empty()) return Value();
  const auto s = single([&](Client& c, std::string* out) { return c.hget(text(name), text(key), out); });
  return s ? decode(*s) : Value();
}

bool SSDBClient::hsetObject(std::string_view name, std::string_view key, const Value& value) {
  if (!ready() || key.empty()) return false;
  // Done outside the closure, so the work of archiving does not occupy the queue and the value is
  // fixed at the time of the call.
  const auto archive = stdStringFromObject(value);
  if (!archive) return false;
  return status([&](Client& c) { return c.hset(text(name), text(key), *archive); });
}

bool SSDBClient::hclear(std::string_view name) {
  if (!ready() || name.empty()) return false;
  // Removes the hash with all its fields in one command; hdel() and multiHDel() take single ones.
  return status([&](Client& c) { return c.hclear(text(name)); });
}

std::optional<std::vector<std::string>> SSDBClient::hkeys(std::string_view name, std::string_view start,
                                                          std::string_view end, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  // The server applies the limit before names that are not valid UTF-8 are left out here. A result
  // shorter than the limit is therefore no proof that the end of the hash was reached.
  return stringArray([&](Client& c, List* out) {
    return c.hkeys(text(name), text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

// There is no limit: the whole hash is held in memory, for a moment twice, as the strings of the
// reply and as their Data copies. For a large hash, hscan() with a limit reads it in pieces.
std::optional<std::vector<platform::Data>> SSDBClient::hgetall(std::string_view name) {
  if (!ready()) return std::nullopt;
  return dataArray([&](Client& c, List* out) { return c.hgetall(text(name), out); });
}

std::optional<std::vector<Value>> SSDBClient::hgetallObject(std::string_view name) {
  if (!ready()) return std::nullopt;
  return objectArray([&](Client& c, List* out) { return c.hgetall(text(name), out); });
}

std::optional<std::vector<platform::Data>> SSDBClient::hscan(std::string_view name, std::string_view start,
                                                             std::string_view end, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  // start and end apply to the field keys within the one hash, not to hash names.
  return dataArray([&](Client& c, List* out) {
    return c.hscan(text(name), text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<Value>> SSDBClient::hscanObject(std::string_view name, std::string_view start,
                                                          std::string_view end, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  return objectArray([&](Client& c, List* out) {
    return c.hscan(text(name), text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<platform::Data>> SSDBClient::hrscan(std::string_view name, std::string_view start,
                                                              std::string_view end, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  // Sets out from the upper end of the range, as the reverse key scans do.
  return dataArray([&](Client& c, List* out) {
    return c.hrscan(text(name), text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<Value>> SSDBClient::hrscanObject(std::string_view name, std::string_view start,
                                                           std::string_view end, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  return objectArray([&](Client& c, List* out) {
    return c.hrscan(text(name), text(start), text(end), static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<platform::Data>> SSDBClient::multiHGet(std::string_view name,
                                                                 const std::vector<std::string>& keys) {
  if (!ready() || name.empty()) return std::nullopt;
  // Only the name is tested; an empty list of keys is sent on, unlike in multiGet().
  return dataArray([&](Client& c, List* out) { return c.multi_hget(text(name), texts(keys), out); });
}

bool SSDBClient::multiHSet(std::string_view name, const std::map<std::string, Data>& entries) {
  if (!ready() || name.empty()) return false;
  std::map<std::string, std::string> kvs;
  // Field keys are cut and may collapse into one just as in multiSet().
  for (const auto& [k, v] : entries) kvs[text(k)] = bytes(v);
  return status([&](Client& c) { return c.multi_hset(text(name), kvs); });
}

std::optional<std::vector<Value>> SSDBClient::multiHGetObject(std::string_view name,
                                                              const std::vector<std::string>& keys) {
  if (!ready() || name.empty()) return std::nullopt;
  return objectArray([&](Client& c, List* out) { return c.multi_hget(text(name), texts(keys), out); });
}

bool SSDBClient::multiHSetObject(std::string_view name, const Value::Dictionary& entries) {
  if (!ready() || name.empty()) return false;
  // One value that cannot be archived stops the command before a single field is written.
  const auto kvs = mapFromObjectDict(entries);
  if (!kvs) return false;
  return status([&](Client& c) { return c.multi_hset(text(name), *kvs); });
}

bool SSDBClient::multiHDel(std::string_view name, const std::vector<std::string>& keys) {
  if (!ready() || name.empty()) return false;
  return status([&](Client& c) { return c.multi_hdel(text(name), texts(keys)); });
}

// ---- sorted sets ----

bool SSDBClient::zexists(std::string_view name, std::string_view key) {
  if (!ready()) return false;
  std::int64_t n = 0;
  perform([&](Client& c) { return c.zexists(text(name), text(key), &n); });
  return n != 0;
}

std::int64_t SSDBClient::zget(std::string_view name, std::string_view key) {
  // -1 stands for a missing connection or a failed command, 0 for an empty name. A member can have
  // either number as its real score, so zexists() is the call to ask whether it is there.
  if (!ready()) return -1;
  if (name.empty()) return 0;
  std::int64_t score = -1;
  if (!perform([&](Client& c) { return c.zget(text(name), text(key), &score); }).ok()) return -1;
  return score;
}

bool SSDBClient::zset(std::string_view name, std::string_view key, std::int64_t score) {
  // Only the set's name is tested here, so an empty member key goes to the server, whereas hset()
  // refuses an empty key.
  if (!ready() || name.empty()) return false;
  return status([&](Client& c) { return c.zset(text(name), text(key), score); });
}

bool SSDBClient::zdel(std::string_view name, std::string_view key) {
  if (!ready() || name.empty()) return false;
  return status([&](Client& c) { return c.zdel(text(name), text(key)); });
}

// This overload removes the whole set. It differs from the one for a single member just by the
// missing key argument, so take care not to drop that argument when changing a call.
bool SSDBClient::zdel(std::string_view name) {
  if (!ready() || name.empty()) return false;
  return status([&](Client& c) { return c.zclear(text(name)); });
}

namespace {
// Null means that this end of the score range is open, which no number could express. The pointer
// leads into an optional of the calling method; it stays valid because perform() waits until the
// closure has run.
std::int64_t* scorePtr(std::optional<std::int64_t>& v) { return v ? &*v : nullptr; }
}  // namespace

std::optional<std::vector<std::string>> SSDBClient::zkeys(std::string_view name, std::string_view start,
                                                          std::optional<std::int64_t> scoreStart,
                                                          std::optional<std::int64_t> scoreEnd, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  // Gives the member names without their scores; the limit applies before names that are not valid
  // UTF-8 are left out.
  return stringArray([&](Client& c, List* out) {
    return c.zkeys(text(name), text(start), scorePtr(scoreStart), scorePtr(scoreEnd),
                   static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<std::int64_t>> SSDBClient::zscan(std::string_view name, std::string_view start,
                                                           std::optional<std::int64_t> scoreStart,
                                                           std::optional<std::int64_t> scoreEnd, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  // The reply goes through numberArray(), so the result holds numbers only; zkeys() is the call
  // for the member names.
  return numberArray([&](Client& c, List* out) {
    return c.zscan(text(name), text(start), scorePtr(scoreStart), scorePtr(scoreEnd),
                   static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<std::int64_t>> SSDBClient::zrscan(std::string_view name, std::string_view start,
                                                            std::optional<std::int64_t> scoreStart,
                                                            std::optional<std::int64_t> scoreEnd, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  // The scan descends, so scoreStart is the higher bound and scoreEnd the lower, the order that
  // zrevrangebyscore uses too: for scores from 9 down to 0, pass 9 first.
  return numberArray([&](Client& c, List* out) {
    return c.zrscan(text(name), text(start), scorePtr(scoreStart), scorePtr(scoreEnd),
                    static_cast<std::uint64_t>(limit), out);
  });
}

std::optional<std::vector<std::int64_t>> SSDBClient::multiZGet(std::string_view name,
                                                               const std::vector<std::string>& keys) {
  if (!ready() || name.empty()) return std::nullopt;
  return numberArray([&](Client& c, List* out) { return c.multi_zget(text(name), texts(keys), out); });
}

bool SSDBClient::multiZSet(std::string_view name, const std::map<std::string, std::int64_t>& entries) {
  if (!ready() || name.empty()) return false;
  std::map<std::string, std::int64_t> kss;
  // Member names that become equal after the cut at a NUL keep the score of the later one in map
  // order.
  for (const auto& [k, v] : entries) kss[text(k)] = v;
  return status([&](Client& c) { return c.multi_zset(text(name), kss); });
}

bool SSDBClient::multiZDel(std::string_view name, const std::vector<std::string>& keys) {
  if (!ready() || name.empty()) return false;
  return status([&](Client& c) { return c.multi_zdel(text(name), texts(keys)); });
}

// ---- queues ----

bool SSDBClient::qpush(std::string_view name, const Data& item) {
  if (!ready() || name.empty()) return false;
  // Null turns down the number that the server answers with, so the caller learns of success
  // alone. The other pushes, the trims and qclear() do the same.
  return status([&](Client& c) { return c.qpush(text(name), bytes(item), nullptr); });
}

bool SSDBClient::qpush(std::string_view name, const std::vector<Data>& items) {
  if (!ready() || name.empty()) return false;
  List list;
  // The items are copied before the queue is entered, and then go to the server in one command, in
  // the order of the list.
  for (const auto& i : items) list.push_back(bytes(i));
  return status([&](Client& c) { return c.qpush(text(name), list, nullptr); });
}

bool SSDBClient::qpushObject(std::string_view name, const Value& item) {
  if (!ready() || name.empty()) return false;
  const auto archive = stdStringFromObject(item);
  if (!archive) return false;
  return status([&](Client& c) { return c.qpush(text(name), *archive, nullptr); });
}

bool SSDBClient::qpushObject(std::string_view name, const std::vector<Value>& items) {
  if (!ready() || name.empty()) return false;
  // If one item cannot be archived none is pushed, so a batch does not arrive with a gap in it.
  const auto list = vectorFromObjectArray(items);
  if (!list) return false;
  return status([&](Client& c) { return c.qpush(text(name), *list, nullptr); });
}

bool SSDBClient::qpushFront(std::string_view name, const Data& item) {
  if (!ready() || name.empty()) return false;
  return status([&](Client& c) { return c.qpush_front(text(name), bytes(item), nullptr); });
}

bool SSDBClient::qpushFront(std::string_view name, const std::vector<Data>& items) {
  if (!ready() || name.empty()) return false;
  List list;
  for (const auto& i : items) list.push_back(bytes(i));
  // One command for the whole list again, this time for the front of the queue.
  return status([&](Client& c) { return c.qpush_front(text(name), list, nullptr); });
}

bool SSDBClient::qpushFrontObject(std::string_view name, const Value& item) {
  if (!ready() || name.empty()) return false;
  const auto archive = stdStringFromObject(item);
  if (!archive) return false;
  return status([&](Client& c) { return c.qpush_front(text(name), *archive, nullptr); });
}

bool SSDBClient::qpushFrontObject(std::string_view name, const std::vector<Value>& items) {
  if (!ready() || name.empty()) return false;
  const auto list = vectorFromObjectArray(items);
  if (!list) return false;
  return status([&](Client& c) { return c.qpush_front(text(name), *list, nullptr); });
}

std::optional<platform::Data> SSDBClient::qpop(std::string_view name) {
  if (!ready() || name.empty()) return std::nullopt;
  // The entry is removed from the server's queue before the caller sees it. If later work on it
  // may fail, the caller has to keep it; qfront() reads the same entry and leaves it in place.
  return asData(single([&](Client& c, std::string* out) { return c.qpop(text(name), out); }));
}

// The limit chooses this overload and with it the result type: qpop(name, 1) gives a list of at
// most one entry, qpop(name) the entry itself.
std::optional<std::vector<platform::Data>> SSDBClient::qpop(std::string_view name, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  return dataArray([&](Client& c, List* out) { return c.qpop(text(name), limit, out); });
}

Value SSDBClient::qpopObject(std::string_view name) {
  if (!ready() || name.empty()) return Value();
  const auto s = single([&](Client& c, std::string* out) { return c.qpop(text(name), out); });
  // By now the entry has left the queue. If it does not decode, the caller gets a null Value and
  // cannot read it again, so the allowed classes should be set before popping.
  return s ? decode(*s) : Value();
}

std::optional<std::vector<Value>> SSDBClient::qpopObject(std::string_view name, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  // Entries that do not decode are popped as well but missing from the list, so its length may be
  // less than the number taken.
  return objectArray([&](Client& c, List* out) { return c.qpop(text(name), limit, out); });
}

std::optional<platform::Data> SSDBClient::qpop_back(std::string_view name) {
  if (!ready() || name.empty()) return std::nullopt;
  // Takes from the end at which qpush() adds, so the two together work as a stack, while qpush()
  // with qpop() serves the oldest entry first.
  return asData(single([&](Client& c, std::string* out) { return c.qpop_back(text(name), out); }));
}

std::optional<std::vector<platform::Data>> SSDBClient::qpop_back(std::string_view name, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  return dataArray([&](Client& c, List* out) { return c.qpop_back(text(name), limit, out); });
}

Value SSDBClient::qpop_backObject(std::string_view name) {
  if (!ready() || name.empty()) return Value();
  const auto s = single([&](Client& c, std::string* out) { return c.qpop_back(text(name), out); });
  return s ? decode(*s) : Value();
}

std::optional<std::vector<Value>> SSDBClient::qpop_backObject(std::string_view name, std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  return objectArray([&](Client& c, List* out) { return c.qpop_back(text(name), limit, out); });
}

std::optional<std::vector<platform::Data>> SSDBClient::qslice(std::string_view name, std::int64_t begin,
                                                              std::int64_t end) {
  if (!ready() || name.empty()) return std::nullopt;
  // end is the index of the last entry wanted, whereas qrange() takes a number of entries: the
  // entries 2, 3 and 4 are qslice(name, 2, 4) or qrange(name, 2, 3).
  return dataArray([&](Client& c, List* out) { return c.qslice(text(name), begin, end, out); });
}

std::optional<std::vector<platform::Data>> SSDBClient::qrange(std::string_view name, std::int64_t begin,
                                                              std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  return dataArray([&](Client& c, List* out) { return c.qrange(text(name), begin, limit, out); });
}

std::optional<std::vector<Value>> SSDBClient::qsliceObject(std::string_view name, std::int64_t begin,
                                                           std::int64_t end) {
  if (!ready() || name.empty()) return std::nullopt;
  // An entry that does not decode is left out and moves those after it forward, so begin plus a
  // position in the result is not always the index to pass to qsetObject().
  return objectArray([&](Client& c, List* out) { return c.qslice(text(name), begin, end, out); });
}

std::optional<std::vector<Value>> SSDBClient::qrangeObject(std::string_view name, std::int64_t begin,
                                                           std::int64_t limit) {
  if (!ready() || name.empty()) return std::nullopt;
  return objectArray([&](Client& c, List* out) { return c.qrange(text(name), begin, limit, out); });
}

bool SSDBClient::qclear(std::string_view name) {
  if (!ready() || name.empty()) return false;
  return status([&](Client& c) { return c.qclear(text(name), nullptr); });
}

std::int64_t SSDBClient::qsize(std::string_view name) {
  // 0 is also the answer without a connection and after a failed command, so it does not prove
  // that the queue is empty.
  if (!ready() || name.empty()) return 0;
  std::int64_t n = 0;
  perform([&](Client& c) { return c.qsize(text(name), &n); });
  return n;
}

bool SSDBClient::qtrim_front(std::string_view name, std::int64_t limit) {
  if (!ready() || name.empty()) return false;
  // limit is the number of entries to remove, not the number to keep.
  return status([&](Client& c) { return c.qtrim_front(text(name), limit, nullptr); });
}

bool SSDBClient::qtrim_back(std::string_view name, std::int64_t limit) {
  if (!ready() || name.empty()) return false;
  return status([&](Client& c) { return c.qtrim_back(text(name), limit, nullptr); });
}

std::optional<platform::Data> SSDBClient::qfront(std::string_view name) {
  if (!ready() || name.empty()) return std::nullopt;
  // Leaves the entry in the queue, so two readers may get the same one; where only one of them
  // should have it, use qpop().
  return asData(single([&](Client& c, std::string* out) { return c.qfront(text(name), out); }));
}

std::optional<platform::Data> SSDBClient::qback(std::string_view name) {
  if (!ready() || name.empty()) return std::nullopt;
  return asData(single([&](Client& c, std::string* out) { return c.qback(text(name), out); }));
}

Value SSDBClient::qfrontObject(std::string_view name) {
  if (!ready() || name.empty()) return Value();
  const auto s = single([&](Client& c, std::string* out) { return c.qfront(text(name), out); });
  return s ? decode(*s) : Value();
}

Value SSDBClient::qbackObject(std::string_view name) {
  if (!ready() || name.empty()) return Value();
  const auto s = single([&](Client& c, std::string* out) { return c.qback(text(name), out); });
  return s ? decode(*s) : Value();
}

bool SSDBClient::qset(std::string_view name, std::int64_t index, const Data& item) {
  if (!ready() || name.empty()) return false;
  // Replaces an entry that is already there; to make the queue longer, use one of the pushes.
  return status([&](Client& c) { return c.qset(text(name), index, bytes(item)); });
}

std::optional<platform::Data> SSDBClient::qget(std::string_view name, std::int64_t index) {
  if (!ready() || name.empty()) return std::nullopt;
  return asData(single([&](Client& c, std::string* out) { return c.qget(text(name), index, out); }));
}

bool SSDBClient::qsetObject(std::string_view name, std::int64_t index, const Value& item) {
  if (!ready() || name.empty()) return false;
  // If the archiving fails the command is not sent, and the old entry stays in its place.
  const auto archive = stdStringFromObject(item);
  if (!archive) return false;
  return status([&](Client& c) { return c.qset(text(name), index, *archive); });
}

Value SSDBClient::qgetObject(std::string_view name, std::int64_t index) {
  if (!ready() || name.empty()) return Value();
  // As with the other object reads, a null Value does not tell a failed command from bytes that do
  // not decode. Where the difference matters, qget() returns the bytes as they are stored.
  const auto s = single([&](Client& c, std::string* out) { return c.qget(text(name), index, out); });
  return s ? decode(*s) : Value();
}
