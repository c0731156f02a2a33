#pragma once
// Puts the duplicates page into the main window: the page of sidebar node 114 (the library's duplicates) and the
// sidebar's find-duplicates command of a folder, which lays a folder page over the page area. Main thread; once at
// start-up.
void KyFindDuplicationsInstall();
