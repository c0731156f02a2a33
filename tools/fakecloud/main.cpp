// fakecloud: every web service of the program on one loopback HTTPS port, for trying the online features by hand.
// Prints the services.conf lines that point the program at it, then serves until interrupted. See README.md.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/system/Digest.h"
#include "tools/fakecloud/FakeCloud.h"

namespace fs = std::filesystem;

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: fakecloud [--folder DIR] [--port N] [--pack DIR] [--resource-version N] [--upload-ret N]\n"
               "                 [--upload-delay-ms N] [--conf FILE]\n"
               "  --folder DIR          where the certificate goes (default: a new folder under $TMPDIR)\n"
               "  --port N              listen on 127.0.0.1:N when free (default: any free port)\n"
               "  --pack DIR            the play-style pack's files (default: none besides the built-in item)\n"
               "  --resource-version N  version of the published items (raise it to see them replaced)\n"
               "  --upload-ret N        answer every upload with this \"ret\" (-105: the program logs out)\n"
               "  --upload-delay-ms N   wait N ms before answering each upload (to pause a batch by hand)\n"
               "  --conf FILE           also write the settings to FILE (owner-only)\n");
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepareOpenSSL();
  fakecloud::Options options;
  fs::path folder, conf;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) {
      usage();
      return 2;
    }
    if (arg == "--folder") {
      folder = value;
    } else if (arg == "--port") {
      port = std::atoi(value);
    } else if (arg == "--pack") {
      options.packFolder = value;
    } else if (arg == "--resource-version") {
      options.resourceVersion = std::atoi(value);
    } else if (arg == "--upload-ret") {
      options.uploadRet = std::atoi(value);
    } else if (arg == "--upload-delay-ms") {
      options.uploadDelayMs = std::atoi(value);
    } else if (arg == "--conf") {
      conf = value;
    } else {
      usage();
      return 2;
    }
    ++i;
  }
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/fakecloud-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("fakecloud: cannot make a folder");
      return 1;
    }
    folder = pattern;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);

  // SIGINT and SIGTERM end the service; they are waited for below, so block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  platform::net::testing::HttpsTestServer server(folder, "fakecloud", port);
  if (!server.running()) {
    std::fprintf(stderr, "fakecloud: cannot start the server\n");
    return 1;
  }
  server.setRecording(false);
  fakecloud::FakeCloud cloud(options, server.host(), folder);
  server.setHandler([&cloud](const fakecloud::TestRequest& r) { return cloud.handle(r); });

  std::string lines = "# fakecloud on " + server.baseURL() + "\n";
  for (const auto& [key, value] : cloud.servicesConf(fs::absolute(server.caFile()).string()))
    lines += key + "\t" + value + "\n";
  // The file first: whoever waits for the printed lines may start the program at once.
  if (!conf.empty()) {
    fs::create_directories(conf.parent_path(), ec);
    ::chmod(conf.parent_path().c_str(), 0700);
    {
      std::ofstream out(conf, std::ios::trunc);
      out << lines;
    }
    ::chmod(conf.c_str(), 0600);
    std::fprintf(stderr, "fakecloud: settings written to %s\n", conf.c_str());
  }
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
  std::fprintf(stderr, "fakecloud: serving on %s; Ctrl-C ends it\n", server.baseURL().c_str());

  int received = 0;
  sigwait(&signals, &received);
  std::fprintf(stderr, "fakecloud: %zu usage events, %zu files uploaded; bye\n", cloud.reportedEvents(),
               cloud.uploadedFiles());
  return 0;
}
