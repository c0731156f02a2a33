#include "platform/ui/Compositing.h"

#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

namespace platform {
namespace {

std::function<bool()>& answerForTesting() {
  static std::function<bool()> answer;
  return answer;
}

// The screen number of the display the connection was opened on, read as xcb itself reads it ($DISPLAY).
int displayScreen() {
  char* host = nullptr;
  int display = 0, screen = 0;
  if (!xcb_parse_display(nullptr, &host, &display, &screen)) return 0;
  std::free(host);
  return screen;
}

bool x11SelectionOwned(xcb_connection_t* c, const std::string& name) {
  // only_if_exists: an atom nobody ever made has no owner either.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.c_str()), nullptr);
  if (!atom) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const bool owned = owner && owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

}  // namespace

bool windowsAreComposited() {
  if (const auto& answer = answerForTesting()) return answer();
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return true;  // not X11: the platform composites its windows itself
  return x11SelectionOwned(connection, "_NET_WM_CM_S" + std::to_string(displayScreen()));
}

void setWindowsAreCompositedForTesting(std::function<bool()> answer) { answerForTesting() = std::move(answer); }

}  // namespace platform
