#pragma once
// The folders that hold only this program's data (settings, stores, face records, the trash of the user's photos,
// caches, logs, crash records) and the start-up step that makes them owner-only. Folders made since are created
// owner-only where they are made; this catches those made by earlier versions with the usual 0755. The user's own
// folders (photo folders, Documents, Pictures) are never among them. Safe from any thread.
#include <filesystem>
#include <vector>

namespace KyDataFolders {

// Those of the following that exist: <support>/<bundle id> (the sandbox build's support folder too, when this
// build uses it), the app-group container, <caches>/<bundle id>, the settings folder, Documents/".ovra".
std::vector<std::filesystem::path> roots();

// Takes the group and other bits off every folder of roots() and below (links are not followed; files keep their
// modes). Creates nothing. Answers the number of folders changed.
int tightenPermissions();

}  // namespace KyDataFolders
