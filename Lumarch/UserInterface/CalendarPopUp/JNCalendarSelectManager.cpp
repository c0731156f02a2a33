#include "Lumarch/UserInterface/CalendarPopUp/JNCalendarSelectManager.h"

JNCalendarSelectManager& JNCalendarSelectManager::sharedManager() {
  static JNCalendarSelectManager shared;
  return shared;
}
