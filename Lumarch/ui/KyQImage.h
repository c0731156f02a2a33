#pragma once
// Decoded pictures of the image layer as Qt images: the one place that knows how a bitmap's pixels map to a QImage.
#include <QImage>

class CGImagePtr;
namespace platform {
struct Bitmap;
}

// Wraps a decoded picture without copying its pixels (the QImage keeps the picture alive); null for none.
QImage KyQImageFromCGImage(const CGImagePtr& image);
// A copy of the bitmap's pixels; null for an empty bitmap.
QImage KyQImageFromBitmap(const platform::Bitmap& bitmap);
