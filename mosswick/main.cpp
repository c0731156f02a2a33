// mosswick: the face service. Started by the program's first message; accepts only the program beside it.
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "mosswick/ServiceMain.h"
#include "platform/ipc/ServiceEndpoint.h"

int main() {
  // libexec/halcyra/mosswick → bin/halcyra, in the build tree and in an installed tree alike.
  const auto program =
      (platform::ipc::currentExecutable().parent_path().parent_path().parent_path() / "bin" / "halcyra")
          .lexically_normal();
  KyRunFaceService({kFaceClusterServiceName, {program}});
}
