#pragma once
// The debug menu's clearing jobs: wiping the face-analysis results from the key-value database, and removing the
// program's own local data folders.
#include <filesystem>
#include <string>
#include <vector>

class KyDatabaseManager;

namespace KyClearDataHelper {

// The key families of the face results: each is its prefix followed by a decimal integer (any length, negative
// ones too).
const std::vector<std::string>& faceKeyPrefixes();

// Deletes every key of each face family and compacts what they held. Keys of other families, even ones that share
// the start of a prefix, are kept. Answers false when a deletion failed.
bool wipeFaceResults(KyDatabaseManager& database);

// The program's own folders: its data, cache and configuration folders under the XDG bases and the app-group
// container. Never a photo folder.
std::vector<std::filesystem::path> localDataFolders();

// Whether `folder` may be removed: an absolute path, no "..", at least two components below the root, and named
// like one of our folders. Empty and outside paths are refused.
bool isOwnDataFolder(const std::filesystem::path& folder);

// Removes each of localDataFolders() that passes isOwnDataFolder(); answers the folders removed.
std::vector<std::filesystem::path> clearLocalData();

}  // namespace KyClearDataHelper
