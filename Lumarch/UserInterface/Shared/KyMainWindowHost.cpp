/*
 * Keeps what the page folders register at start-up in one static record. Setters replace a part
 * and getters return it by reference; a part not yet registered is an empty function, to be tested
 * before the call.
 */
#include "Lumarch/UserInterface/Shared/KyMainWindowHost.h"

namespace {
struct Registered {
  KyMainWindowHost::SidebarMaker sidebar;
  KyMainWindowHost::FindImagesPageMaker findImages;
  KyMainWindowHost::ReclusterHooks recluster;
  KyMainWindowHost::FolderDuplicatesOpener folderDuplicates;
};
// Built at the first call, so a registration made during static initialisation in another file
// finds it ready.
Registered& registered() {
  static Registered r;
  return r;
}
}  // namespace

void KyMainWindowHost::setSidebarMaker(SidebarMaker maker) { registered().sidebar = std::move(maker); }
const KyMainWindowHost::SidebarMaker& KyMainWindowHost::sidebarMaker() { return registered().sidebar; }

void KyMainWindowHost::setFindImagesPageMaker(FindImagesPageMaker maker) { registered().findImages = std::move(maker); }
const KyMainWindowHost::FindImagesPageMaker& KyMainWindowHost::findImagesPageMaker() {
  return registered().findImages;
}

// Replaces both hooks together: one left empty in `hooks` clears the earlier one.
void KyMainWindowHost::setReclusterHooks(ReclusterHooks hooks) { registered().recluster = std::move(hooks); }
const KyMainWindowHost::ReclusterHooks& KyMainWindowHost::reclusterHooks() { return registered().recluster; }

void KyMainWindowHost::setFolderDuplicatesOpener(FolderDuplicatesOpener opener) {
  registered().folderDuplicates = std::move(opener);
}
const KyMainWindowHost::FolderDuplicatesOpener& KyMainWindowHost::folderDuplicatesOpener() {
  return registered().folderDuplicates;
}
