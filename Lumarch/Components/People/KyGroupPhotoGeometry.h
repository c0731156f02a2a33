#pragma once
// The arithmetic of the group-photo list: the size and insets of a saved query's tile for a page width, the cut of
// a tile's cover (aspect fill of an 800 x 440 point frame at the screen's scale, centred, overflow cut off) and
// the thumbnail-cache category a cover is stored under.
//
// Threads: pure functions; any thread.
#include <cstdint>
#include <string>

struct KyGroupPhotoTileSize {
  double width = 0, height = 0;
};

struct KyGroupPhotoInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
};

// Where a cover image lands in the tile's bitmap: the drawn size in points, and its origin and size in pixels.
struct KyGroupPhotoCoverCut {
  int bitmapWidth = 0, bitmapHeight = 0;  // 800 x s by 440 x s, truncated
  double drawnWidth = 0, drawnHeight = 0;  // points
  double originX = 0, originY = 0;         // pixels
  double pixelWidth = 0, pixelHeight = 0;  // pixels
};

class KyGroupPhotoGeometry {
 public:
  static constexpr double kCoverWidth = 800;
  static constexpr double kCoverHeight = 440;

  KyGroupPhotoGeometry() = delete;
  // W - 334 wide, 0.55 of that high.
  static KyGroupPhotoTileSize listItemSize(double pageWidth);
  // Top and bottom 40; left 166 and right 168 once the tile is wider than 600, else (W - 600) / 2 each, truncated.
  static KyGroupPhotoInsets listInsets(double pageWidth);
  // `imageWidth` x `imageHeight` are the loaded image's size in pixels; `scale` the screen's backing scale.
  static KyGroupPhotoCoverCut coverCut(double imageWidth, double imageHeight, double scale);
  // "faceGroupPhoto_Clips_<inode>1": the digit 1 follows the number.
  static std::string coverCategory(std::uint64_t inode);
};
