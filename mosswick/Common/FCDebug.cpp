#include "mosswick/Common/FCDebug.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyLogger.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "platform/system/Bundle.h"

void FCDebug::load() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::openlog("mosswick", LOG_PID, LOG_USER);
    // The service writes errors, warnings and information (7); its debug and verbose records stay off.
    KyLogSetLevelMask(KyLogFlagError | KyLogFlagWarning | KyLogFlagInfo);
    KyLogger::config();
    const auto& bundle = platform::Bundle::main();
    KyLogWarn("debug log init with : %s %s (%s)", bundle.identifier().c_str(), bundle.shortVersion().c_str(),
              bundle.buildVersion().c_str());
    KyLogWarn("group id is : %s", KyUserDefaults::kSuiteName);
  });
}

void KyConsoleLine(const char* text) {
  ::syslog(LOG_NOTICE, "%s", text);
  std::fprintf(stderr, "%s\n", text);
}
