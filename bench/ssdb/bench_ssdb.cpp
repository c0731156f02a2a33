// Set/get round trips against the stand-in server, through the command client and through the object client (bytes,
// and small dictionaries as keyed archives), next to the same count of put/get calls on RocksDB directly (the
// server's own store, same default write options): the ratio is the cost of the protocol, the loopback hop, the
// server and, for the object client, its queue and the archive.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <rocksdb/db.h>
#include <string>
#include <vector>

#include "Lumarch/Components/SSDB/Client.h"
#include "Lumarch/Components/SSDB/SSDBClient.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"

namespace {

constexpr int kKeys = 10000;
constexpr std::size_t kValueBytes = 100;

std::vector<std::string> makeKeys() {
  std::vector<std::string> keys;
  keys.reserve(kKeys);
  for (int i = 0; i < kKeys; ++i) keys.push_back("bench:key:" + std::to_string(i));
  return keys;
}

const std::string& token() {
  static const std::string t = ssdb::makeAuthToken();
  return t;
}

// Started on first use, with a token as the supervisor starts it; stopped, and its folder removed, at exit. The
// port and token settings point at it, so object clients connect to it.
ssdb::SSDBTestServer& server() {
  static const std::unique_ptr<ssdb::SSDBTestServer> s = [] {
    auto srv = std::make_unique<ssdb::SSDBTestServer>();
    std::string error;
    if (!srv->start({.authToken = token(), .extraConfig = {}}, &error)) {
      std::fprintf(stderr, "bench_ssdb: the server did not start: %s\n", error.c_str());
      std::exit(1);
    }
    ssdb::setServerPort(srv->port());
    ssdb::setAuthToken(token());
    return srv;
  }();
  return *s;
}

void BM_SSDBClientSetGet(benchmark::State& state) {
  auto client = server().connect(token());
  if (!client) {
    state.SkipWithError("cannot connect");
    return;
  }
  const std::vector<std::string> keys = makeKeys();
  const std::string value(kValueBytes, 'v');
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& key = keys[i++ % keys.size()];
    if (!client->set(key, value).ok() || !client->get(key, &out).ok()) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());  // one item: a set and a get
  state.counters["round_trips/s"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SSDBClientSetGet)->UseRealTime();

void BM_SSDBObjectClientSetGet(benchmark::State& state) {
  server();
  auto client = SSDBClient::clientWithQueue();
  if (!client) {
    state.SkipWithError("cannot connect");
    return;
  }
  const std::vector<std::string> keys = makeKeys();
  const platform::Data value(kValueBytes, 'v');
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& key = keys[i++ % keys.size()];
    if (!client->set(key, value)) {
      state.SkipWithError("set failed");
      break;
    }
    auto out = client->get(key);
    if (!out) {
      state.SkipWithError("get failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["round_trips/s"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SSDBObjectClientSetGet)->UseRealTime();

// A small record of the kind the debug stress test and the pages store: archived on set, decoded securely on get.
void BM_SSDBObjectClientSetGetObject(benchmark::State& state) {
  server();
  auto client = SSDBClient::clientWithQueue();
  if (!client) {
    state.SkipWithError("cannot connect");
    return;
  }
  const std::vector<std::string> keys = makeKeys();
  const platform::Value record(platform::Value::Dictionary{
      {"name", "IMG_0001.JPG"}, {"size", 3145728}, {"width", 4032}, {"height", 3024}, {"grade", 2}});
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& key = keys[i++ % keys.size()];
    if (!client->setObject(key, record)) {
      state.SkipWithError("setObject failed");
      break;
    }
    auto out = client->getObject(key);
    if (out.isNull()) {
      state.SkipWithError("getObject failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["round_trips/s"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SSDBObjectClientSetGetObject)->UseRealTime();

void BM_RocksDBPutGet(benchmark::State& state) {
  const std::filesystem::path dir = server().dir() / "raw-rocksdb";
  rocksdb::Options options;
  options.create_if_missing = true;
  rocksdb::DB* raw = nullptr;
  if (!rocksdb::DB::Open(options, dir.string(), &raw).ok()) {
    state.SkipWithError("cannot open RocksDB");
    return;
  }
  std::unique_ptr<rocksdb::DB> db(raw);
  const std::vector<std::string> keys = makeKeys();
  const std::string value(kValueBytes, 'v');
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& key = keys[i++ % keys.size()];
    if (!db->Put(rocksdb::WriteOptions(), key, value).ok() || !db->Get(rocksdb::ReadOptions(), key, &out).ok()) {
      state.SkipWithError("RocksDB call failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["calls/s"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RocksDBPutGet)->UseRealTime();

}  // namespace
