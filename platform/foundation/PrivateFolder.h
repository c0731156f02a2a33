#pragma once
// Folders that hold the program's own data (stores, face records, the trash of the user's photos, caches, logs,
// crash records): made owner-only (0700), so that another local user cannot list or read them. Folders that are
// not ours (the user's photo folders, Documents, Pictures) never go through here. Stateless; safe from any thread.
#include <filesystem>
#include <system_error>

namespace platform {

// The owner-only mode of the program's data folders.
inline constexpr unsigned kPrivateFolderMode = 0700;

// Creates `folder` and its missing parents, each new one with mode 0700 (whatever the umask allows of it). Folders
// that already exist keep their mode. True when `folder` is a folder afterwards; otherwise false with `ec` set.
bool createPrivateDirectories(const std::filesystem::path& folder, std::error_code& ec);

// Takes the group and other bits off `folder` when it is a real folder (not a symbolic link) owned by this user.
// False when it is missing, not a folder, not ours, or the mode cannot be changed; nothing else is touched.
bool restrictFolderToOwner(const std::filesystem::path& folder);

// restrictFolderToOwner on `root` and every folder below it, never following symbolic links (a link to a folder
// elsewhere leaves that folder alone). Files keep their modes: a folder of 0700 already keeps others out of them.
// Answers the number of folders whose mode changed.
int restrictTreeToOwner(const std::filesystem::path& root);

}  // namespace platform
