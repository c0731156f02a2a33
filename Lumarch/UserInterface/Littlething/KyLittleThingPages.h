#pragma once
// Puts the memories page into the main window: sidebar node 118 shows a new KyLittleThingsAlbumViewController each
// time it is chosen. Main thread only.

// Registers the page once; later calls do nothing.
void KyLittleThingPagesRegister();
