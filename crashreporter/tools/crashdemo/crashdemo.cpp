// A small program that installs the crash reporter the way the application does, and then either crashes the way
// it is told or, without --crash, lets the reporter send what earlier runs left behind and reports how that went.
//
//   crashdemo --storage DIR --endpoint URL [--ca PEM] [--log FILE] [--crash KIND] [--wait SECONDS]
//   KIND: segv, abort, bus, fpe, exception, malloc, nullcall
// Exit status without --crash: 0 when no stored crash is left (all were uploaded), 1 when some are, 2 on bad use.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "crashreporter/CrashReporter.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowUploadHandlers.h"
#include "crashreporter/internal/FenlowRuntime.h"
#include "crashreporter/testing/CrashKinds.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: crashdemo --storage DIR --endpoint URL [--ca PEM] [--log FILE] [--crash KIND] "
               "[--wait SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  FenlowSettings settings;
  std::string crash, log;
  int waitSeconds = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--storage")
      settings.storageRoot = v;
    else if (a == "--endpoint")
      settings.endpoint = v;
    else if (a == "--ca")
      settings.caFile = v;
    else if (a == "--log")
      log = v;
    else if (a == "--crash")
      crash = v;
    else if (a == "--wait")
      waitSeconds = std::atoi(v.c_str());
    else
      return usage();
  }
  if (settings.storageRoot.empty()) return usage();
  fenlow::testing::CrashKind kind{};
  if (!crash.empty() && !fenlow::testing::crashKindFromName(crash, &kind)) return usage();

  FenlowBundleInfo bundle;
  bundle.identifier = "com.orvane.crashdemo";
  bundle.name = "crashdemo";
  bundle.shortVersion = "1.0";
  bundle.version = "7";
  bundle.executable = "crashdemo";
  settings.bundle = bundle;
  CrashReporter::configure(settings);

  // The application's launch step, in its order.
  auto& reporter = CrashReporter::sharedInstance();
  reporter.setBundleVer(bundle.shortVersion + "." + bundle.version);
  reporter.installWithAppkey(bundle.identifier);
  reporter.enableLog(std::getenv("CRASHDEMO_QUIET") == nullptr);
  reporter.setEnableSymbolicateInProcess(true);
  reporter.setChannel("test");
  reporter.setDeviceId("CRASHDEMO-DEVICE");
  if (!log.empty()) reporter.setAttachLogFile(log);
  reporter.addSessionEvent("crashdemo started");

  if (!crash.empty()) {
    // Give the start-up work a moment to settle, as a real program would have run for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fenlow::testing::crashNow(kind);
  }

  auto& runtime = fenlow::FenlowRuntime::shared();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    runtime.storage().loadAllDatas();
    const bool left = runtime.storage().hasCrash();
    if (!left && !runtime.crashUploader().isUploading()) {
      std::printf("crashdemo: no stored crash left\n");
      return 0;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::printf("crashdemo: stored crashes remain\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
