/*
 * Opens the shared suite on first use; the language makes that initialisation thread-safe.
 */
#include "Lumarch/Common/KyUserDefaults.h"

#include "platform/data/UserDefaults.h"

platform::UserDefaults& KyUserDefaults::standardUserDefaults() {
  static platform::UserDefaults* suite = new platform::UserDefaults(kSuiteName);  // lives until exit
  return *suite;
}
