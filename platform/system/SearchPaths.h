#pragma once
// Where the user's standard folders are on this desktop: the XDG base folders, the XDG user folders and the
// app-group container. Every call reads HOME and the XDG variables afresh, so a test (or a process that changes its
// environment) sees the change at once. Safe from any thread as long as nobody changes the environment meanwhile.
// Nothing here creates a folder unless its name says so.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform {

// The folders callers ask for by code. The numbers are those the stored settings and error details carry, so they
// never change.
enum class SearchPathDirectory : std::uint32_t {
  kLibrary = 5,
  kDocuments = 9,
  kDesktop = 12,
  kCaches = 13,
  kApplicationSupport = 14,
  kDownloads = 15,
  kMovies = 17,
  kMusic = 18,
  kPictures = 19,
};

class SearchPaths {
 public:
  // The home folder: $HOME when it is an absolute path, else the password database's entry; nothing when neither.
  static std::optional<std::filesystem::path> home();

  // $XDG_DATA_HOME, $XDG_CONFIG_HOME, $XDG_CACHE_HOME when absolute, else their defaults under the home folder
  // (.local/share, .config, .cache). A relative value is ignored, as the XDG rules ask.
  static std::optional<std::filesystem::path> dataHome();
  static std::optional<std::filesystem::path> configHome();
  static std::optional<std::filesystem::path> cacheHome();

  // $XDG_RUNTIME_DIR when absolute; nothing otherwise (callers pick their own fallback).
  static std::optional<std::filesystem::path> runtimeDir();

  // The folder for `dir` in the user's domain:
  //   kApplicationSupport and kLibrary -> dataHome, kCaches -> cacheHome;
  //   kDocuments, kPictures, kDesktop, kDownloads, kMovies, kMusic -> the XDG user folder named in
  //   $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Documents, $HOME/Pictures, $HOME/Desktop, $HOME/Downloads,
  //   $HOME/Videos, $HOME/Music.
  // Nothing when the home folder is unknown or the code has no folder here.
  static std::optional<std::filesystem::path> directory(SearchPathDirectory dir);

  // As directory(), with `component` appended when not empty, and the folder created with its missing parents
  // (owner-only for the base folders kApplicationSupport, kLibrary and kCaches, as the XDG rules ask).
  // On failure returns nothing and fills `error` when given: the creation's error,
  // or for a code without a folder the domain "DirectoryLocationDomain", code 0, with the code in userInfo.
  static std::optional<std::filesystem::path> findOrCreateDirectory(SearchPathDirectory dir,
                                                                    const std::string& component = {},
                                                                    Error* error = nullptr);

  // The container shared by the program and its helper processes: dataHome/<groupId>. Not created here.
  // Nothing when the data folder is unknown or the id is empty or not a single plain path component.
  static std::optional<std::filesystem::path> appGroupContainer(const std::string& groupId);

  // The temporary folder: $TMPDIR when absolute, else /tmp; lexically normalised, without a trailing separator.
  static std::filesystem::path temporaryDirectory();
};

}  // namespace platform
