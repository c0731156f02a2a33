/*
 * Holds the one opener table, built on its first use.
 */
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"

KyWindowOpeners& KyWindowOpeners::shared() {
  static KyWindowOpeners openers;
  return openers;
}
