// libFuzzer target over what the web services answer and what their login pages hand back: the upload's reply,
// the usage reports' reply, the version check's reply, the messaging login's OpenID reply and redirect fragment and
// the chat login's redirect. The first byte picks the reader (for the upload also the content type); the rest is
// the reply. Seeds: fuzz/replies (named after the reader they start with).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/Launch/KyNewVersionCheck.h"

namespace {

std::size_t gAccepted = 0;  // replies a reader took (the replay checks its seeds get there); logins answer nothing

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (pick % 6) {
    case 0: {
      static const char* const kTypes[] = {"application/json", "text/json; charset=utf-8", "text/html", ""};
      const auto reply = KyImageUploadOperation::readReply(kTypes[(pick / 6) % 4], 200, body);
      if (reply.error && (reply.ret || reply.albumID || reply.message)) __builtin_trap();
      if (!reply.error) ++gAccepted;
      break;
    }
    case 1:
      if (KyReportManager::replyAccepted(body)) ++gAccepted;
      break;
    case 2:
      if (KyNewVersionCheck::serverVersion(body)) ++gAccepted;
      (void)KyNewVersionCheck::verdictFor(body, "1.2.3");
      break;
    case 3:
      if (KyLoginManager::convertStringToOpenId(body)) ++gAccepted;
      break;
    case 4:
      // Logins are off here (no service configured): the fragment is read, and nothing is sent.
      KyLoginManager::sharedManager().doLoginWithWkAccessToken(body);
      break;
    case 5:
      KyLoginManager::sharedManager().doLoginWithTilloCodeString(body);
      break;
  }
  return 0;
}
