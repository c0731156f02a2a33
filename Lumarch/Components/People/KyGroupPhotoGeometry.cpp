#include "Lumarch/Components/People/KyGroupPhotoGeometry.h"

#include <cstdio>

KyGroupPhotoTileSize KyGroupPhotoGeometry::listItemSize(double pageWidth) {
  const double w = pageWidth - 334;
  return {w, w * 0.55};
}

KyGroupPhotoInsets KyGroupPhotoGeometry::listInsets(double pageWidth) {
  KyGroupPhotoInsets in;
  in.top = 40;
  in.bottom = 40;
  if (pageWidth - 334 > 600) {
    in.left = 166;
    in.right = 168;
  } else {
    const double side = static_cast<double>(static_cast<long long>((pageWidth - 600) * 0.5));  // toward zero
    in.left = side;
    in.right = side;
  }
  return in;
}

KyGroupPhotoCoverCut KyGroupPhotoGeometry::coverCut(double imageWidth, double imageHeight, double scale) {
  KyGroupPhotoCoverCut cut;
  const double s = scale > 0 ? scale : 1;
  cut.bitmapWidth = static_cast<int>(kCoverWidth * s);
  cut.bitmapHeight = static_cast<int>(kCoverHeight * s);
  const double w = imageWidth / s;
  const double h = imageHeight / s;
  if (w <= 0 || h <= 0) return cut;
  if (h / kCoverHeight > w / kCoverWidth) {
    cut.drawnWidth = kCoverWidth;
    cut.drawnHeight = h * kCoverWidth / w;
  } else {
    cut.drawnWidth = w * kCoverHeight / h;
    cut.drawnHeight = kCoverHeight;
  }
  cut.originX = (kCoverWidth - cut.drawnWidth) * s / 2;
  cut.originY = (kCoverHeight - cut.drawnHeight) * s / 2;
  cut.pixelWidth = cut.drawnWidth * s;
  cut.pixelHeight = cut.drawnHeight * s;
  return cut;
}

std::string KyGroupPhotoGeometry::coverCategory(std::uint64_t inode) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "faceGroupPhoto_Clips_%llu1", static_cast<unsigned long long>(inode));
  return buf;
}
