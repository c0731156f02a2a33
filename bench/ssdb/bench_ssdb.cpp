// Set/get round trips through the command client against the stand-in server, next to the same count of put/get
// calls on RocksDB directly (the server's own store, same default write options): the ratio is the cost of the
// protocol, the loopback hop and the server.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <rocksdb/db.h>
#include <string>
#include <vector>

#include "Lumarch/Components/SSDB/Client.h"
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

// Started on first use; stopped, and its folder removed, when the program exits.
ssdb::SSDBTestServer& server() {
  static const std::unique_ptr<ssdb::SSDBTestServer> s = [] {
    auto srv = std::make_unique<ssdb::SSDBTestServer>();
    std::string error;
    if (!srv->start(&error)) {
      std::fprintf(stderr, "bench_ssdb: the server did not start: %s\n", error.c_str());
      std::exit(1);
    }
    return srv;
  }();
  return *s;
}

void BM_SSDBClientSetGet(benchmark::State& state) {
  auto client = server().connect();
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
