#pragma once
// Drawing one picture into another the way the platform's bitmap contexts do, for the decoding classes and the
// thumbnail view: the source fills the rectangle (0, 0, W, H) of a y-up user space that `transform` maps onto the
// destination (whose first row is the top). Nearest-pixel sampling; destination pixels outside the drawn picture
// keep their value. Plain functions; safe from any thread.
#include "Lumarch/Components/Image/KyImageGeometry.h"
#include "platform/imageio/Bitmap.h"

void KyDrawBitmap(platform::Bitmap& destination, const platform::Bitmap& source, const KyAffineTransform& transform,
                  double W, double H);

// A new zero-filled (transparent) bitmap; empty when a side is not positive or it is beyond the largest bitmap.
platform::Bitmap KyMakeBitmap(int width, int height);
