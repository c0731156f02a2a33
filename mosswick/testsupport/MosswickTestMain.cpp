// The face service as the tests start it (build/tests/mosswick_test_service): the same entry, under a service
// name and with the one allowed peer that the test names in its environment (and, when it names one, the time the
// service waits for a program that closed its last connection to open another, or for a first connection).
#include <cstdlib>

#include "mosswick/ServiceMain.h"

int main() {
  const char* name = std::getenv("HALCYRA_MOSSWICK_TEST_NAME");
  const char* peer = std::getenv("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER");
  if (!name || !peer) return 2;
  ServiceMainOptions options{name, {peer}};
  if (const char* alone = std::getenv("HALCYRA_MOSSWICK_TEST_ALONE_SECONDS"))
    options.aloneExitSeconds = options.idleExitSeconds = std::atof(alone);
  KyRunFaceService(options);
}
