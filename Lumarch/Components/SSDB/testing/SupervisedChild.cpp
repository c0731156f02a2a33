// For tests: a program that supervises the stand-in server the way the application does, then waits to be ended by
// a signal. Usage: ssdb_supervised_child <server executable> <folder> <port>. The server's pid file appears in
// <folder> once it serves; the program prints "launched" or "not launched" once start() has returned. The test ends
// this program and checks that the server does not outlive it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/SSDBManager.h"
#include "platform/data/UserDefaults.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ssdb_supervised_child <server executable> <folder> <port>\n");
    return 2;
  }
  ssdb::setServerPort(std::atoi(argv[3]));
  platform::UserDefaults defaults("ssdb-supervised-child");
  SSDBManager::Options options;
  options.executable = argv[1];
  options.folder = argv[2];
  options.resourceConfig = std::filesystem::path(argv[2]) / "no-resource.conf";
  options.defaults = &defaults;
  SSDBManager manager(options);
  manager.start();
  const auto task = manager.task();
  std::printf("%s\n", task ? "launched" : "not launched");
  std::fflush(stdout);
  for (;;) ::pause();
}
