// No input, however damaged, makes a decoder crash, hang or allocate without bound: valid encodings of every
// record kind are mutated (bits flipped, bytes replaced, inserted, duplicated, cut) and fed to every decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowUploadRecords.h"
#include "crashreporter/internal/CrashSnapshot.h"
#include "crashreporter/internal/RawCrashRecord.h"
#include "crashreporter/kvt/KvtStream.h"
#include "crashreporter/kvt/QmxEnvelope.h"
#include "crashreporter/testing/DecoderDriver.h"
#include "crashreporter/testing/FenlowServerCodec.h"

namespace {

std::vector<fenlow::Bytes> seeds() {
  std::vector<fenlow::Bytes> out;
  fenlow::StrategyPkg s;
  s.url = "https://a/b";
  s.keys = {"RspKey00", "RspKey00"};
  s.valueMap = {{"isMerge", "true"}};
  out.push_back(fenlow::testing::strategyPayload(s));
  fenlow::ResponsePkg rsp;
  rsp.cmd = 510;
  rsp.gateWayIp = "10.1.1.1";
  out.push_back(fenlow::testing::encodeReplyBody(rsp, fenlow::testing::strategyPayload(s), "RspKey00"));
  rsp.cmd = 599;
  fenlow::MixPkg mix;
  mix.mixMap[510] = fenlow::testing::strategyPayload(s);
  statrelay::KvtOutputStream mixOs;
  mix.writeTo(mixOs);
  out.push_back(fenlow::testing::encodeReplyBody(rsp, mixOs.bytes(), "RspKey00"));

  FenlowExpObj rec;
  rec.crashType = "100";
  rec.hash = "ABC";
  rec.callStack = "0 a\n1 b\n";
  rec.valueMap = {{"A1", "1"}, {"A23", "1.0"}};
  FenlowAppInfo info;
  info.processName = "p";
  rec.appInfo = info;
  rec.appInfoList = {info, info};
  FenlowExpAttachment att;
  att.fileName = "crash.log";
  att.data = {'x', 'y'};
  rec.attachmentList = {att};
  out.push_back(rec.encodeData());
  auto pkg = std::make_shared<FenlowExpObj>(rec);
  FenlowExceptionUploadPackage up;
  up.list = {pkg, pkg};
  statrelay::KvtOutputStream upOs;
  up.setDataToBuffer(&upOs);
  out.push_back(upOs.bytes());

  fenlow::CrashSnapshot snap;
  snap.sessionEvents = {"one", "two"};
  snap.model.appId = "app";
  out.push_back(fenlow::encodeSnapshot(snap));

  // A small raw crash file: header, crash record, a thread and an image.
  fenlow::Bytes raw(fenlow::raw::kMagic, fenlow::raw::kMagic + 8);
  auto put = [&](std::uint16_t type, const void* p, std::uint32_t n) {
    const fenlow::raw::RecordHeader h{type, 0, n};
    raw.insert(raw.end(), reinterpret_cast<const std::uint8_t*>(&h), reinterpret_cast<const std::uint8_t*>(&h) + sizeof h);
    raw.insert(raw.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
  };
  fenlow::raw::CrashInfo ci{11, 1, 0, 1, 0, 1700000000000, 1, 1, 0, 0};
  put(fenlow::raw::kCrash, &ci, sizeof ci);
  struct {
    fenlow::raw::ThreadHeader h;
    std::uint64_t frames[2];
  } thread{{0, 1, 1, 1, 0, 0, "main", 2}, {0x1000, 0x2000}};
  put(fenlow::raw::kThread, &thread, sizeof thread);
  struct {
    fenlow::raw::ImageHeader h;
    char path[8];
  } image{{0x1000, 0x1000, 62, 4, {}, {1, 2, 3, 4}, 8}, "/bin/ls"};
  put(fenlow::raw::kImage, &image, sizeof image);
  put(fenlow::raw::kEnd, nullptr, 0);
  out.push_back(raw);
  return out;
}

fenlow::Bytes mutate(fenlow::Bytes b, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    const std::size_t n = b.size();
    switch (rng() % 6) {
      case 0:
        if (n) b[rng() % n] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (n) b[rng() % n] = static_cast<std::uint8_t>(rng());
        break;
      case 2:
        b.insert(b.begin() + static_cast<long>(n ? rng() % n : 0), static_cast<std::uint8_t>(rng()));
        break;
      case 3:
        if (n) b.resize(rng() % n);
        break;
      case 4:
        if (n > 4) {
          const std::size_t at = rng() % (n - 4);
          b.insert(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at),
                   b.begin() + static_cast<long>(at + 4));
        }
        break;
      default: {
        // An extreme length or count: 0x7F / 0xFF runs where numbers live.
        if (n) {
          const std::size_t at = rng() % n;
          for (std::size_t k = at; k < std::min(n, at + 4); ++k) b[k] = (rng() & 1) ? 0xFF : 0x7F;
        }
      }
    }
  }
  return b;
}

// FENLOW_FUZZ_SEED_DIR=<dir> writes the seeds there (the libFuzzer target's corpus).
TEST(FenlowDecoders, SurviveMutatedInput) {
  fenlow::setLogSinkForTesting([](const std::string&) {});
  if (const char* dir = std::getenv("FENLOW_FUZZ_SEED_DIR")) {
    const auto all = seeds();
    for (std::size_t i = 0; i < all.size(); ++i)
      std::ofstream(std::string(dir) + "/seed" + std::to_string(i), std::ios::binary)
          .write(reinterpret_cast<const char*>(all[i].data()), static_cast<std::streamsize>(all[i].size()));
  }
  std::mt19937 rng(20240611);
  for (const auto& seed : seeds()) {
    EXPECT_GT(fenlow::testing::decodeEverything(seed.data(), seed.size()), 0u) << "seeds are valid";
    for (int i = 0; i < 4000; ++i) {
      const auto input = mutate(seed, rng);
      fenlow::testing::decodeEverything(input.data(), input.size());
    }
  }
  fenlow::setLogSinkForTesting({});
  statrelay::setKvtWarningsQuiet(false);
}

}  // namespace
