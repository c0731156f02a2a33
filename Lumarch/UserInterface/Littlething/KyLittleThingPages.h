#pragma once
// Puts the memories page into the main window: sidebar node 118 shows a new KyLittleThingsAlbumViewController each
// time it is chosen. Main thread only.
#include <memory>

class KyLittleThingAlbumSource;

// Registers the page once; later calls do nothing.
void KyLittleThingPagesRegister();
// The album list the page shows in the running program.
std::shared_ptr<KyLittleThingAlbumSource> KyLittleThingDefaultAlbumSource();
