#pragma once
// Path and file-URL helpers that every node and record takes its paths from: local paths with symbolic links
// resolved, folders, whole-component folder tests, the media tests on paths, and file-URL texts.
// File URLs are held as local paths (std::filesystem::path); their text form ("file:///...") exists only where a
// record is coded. Stateless; safe from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LumarchPath {
 public:
  LumarchPath() = delete;

  // The path without a leading "file:" (exactly those five characters), with symbolic links resolved as far as
  // the path exists and the rest normalised, without a trailing separator; "" for an empty path.
  static std::string localPath(std::string_view pathOrUrl);
  // localPath() without its last component ("/" stays "/").
  static std::string directory(std::string_view pathOrUrl);
  // The local paths of both are equal, ignoring the case of ASCII letters.
  static bool isEqualToDir(std::string_view a, std::string_view b);
  // The local path of `path` is `folder`'s local path or lies below it, whole components compared (/a/bc is not
  // below /a/b).
  static bool findSubpath(std::string_view folder, std::string_view path);
  // The paths that lie inside no other path of the list (whole components compared), in the user's language
  // order; empty strings are dropped.
  static std::vector<std::string> rootPathsOfPaths(const std::vector<std::string>& paths);
  // The "Masters" folder of the first photo library (a folder whose name contains ".photoslibrary") in the folder
  // that holds the user's library; nothing when that folder holds no library.
  static std::optional<std::string> photosLibraryPath();

  // Media tests on a path's extension (see MediaFile): an image, an image (despite the name), a video.
  static bool isImageFile(const std::filesystem::path& path);
  static bool isSupportedMediaFile(const std::filesystem::path& path);
  static bool isSupportedVideoFile(const std::filesystem::path& path);

  // "file://" and the absolute path, percent-encoded outside the unreserved characters and "/"; a folder's URL
  // ends with "/".
  static std::string fileURLString(const std::filesystem::path& path, bool isDirectory = false);
  // The same for a path's text, for callers that keep paths as text.
  static std::string fileURLStringOfPathText(std::string_view path, bool isDirectory = false);
  // The local path of a "file:" URL text (percent-decoded, without a trailing "/"); nothing for other schemes,
  // a remote host, a relative or malformed URL, or an encoded NUL.
  static std::optional<std::filesystem::path> pathFromFileURLString(std::string_view url);
  // The same as text: what records that keep their path as text read, without splitting it into components.
  static std::optional<std::string> pathTextFromFileURLString(std::string_view url);
  // The same, decoded in the buffer of `url` (no new text is made): for readers that own the URL text.
  static std::optional<std::string> pathTextFromOwnedFileURLString(std::string&& url);
  // The last path component ("/" for the root, "" for an empty path).
  static std::string lastPathComponent(const std::filesystem::path& path);
  // The same for a path's text.
  static std::string lastPathComponentOfText(std::string_view path);
};
