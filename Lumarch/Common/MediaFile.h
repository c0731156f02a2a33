#pragma once
// Which paths are images and which are videos. Every folder scan, file node, image record and file-system event
// asks these, so the image and video tests look only at the path's extension and remember the answer per
// extension (case-sensitive: "jpg" and "JPG" are two entries) for the life of the process. The exceptions: the
// extension "ts" (MPEG transport stream or a text file of translations) is told apart by size, and the PSD test
// reads the file. Safe from any thread.
#include <string>

class MediaFile {
 public:
  MediaFile() = delete;

  // The extension's type is an image. The lower-case "cr3" is never one (its decoder is missing); a path
  // without an extension is none.
  static bool isImageFile(const std::string& path);
  // The same answer: a path string here is a value, so there is no shared receiver to serialise on.
  static bool isSupportedImageFile(const std::string& path) { return isImageFile(path); }
  // The extension's type is a video or a movie, except for extensions containing "webm", "ogv" or "swf". For
  // "ts", true only for an existing file larger than 204800 bytes (not remembered).
  static bool isVideoFile(const std::string& path);
  static bool isSupportedVideoFile(const std::string& path) { return isVideoFile(path); }
  // The file's contents show a Photoshop image; false when it cannot be read or shows no known type.
  static bool isPSDImageFile(const std::string& path);
};
