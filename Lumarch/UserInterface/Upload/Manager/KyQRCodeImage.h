#pragma once
// QR code pictures of texts (the album pages of uploads): libqrencode at error-correction level M, drawn with
// nearest-neighbour scaling (no smoothing), so the code stays sharp at any size. Safe from any thread.
#include <string>
#include <vector>

#include <QImage>

class KyQRCodeImage {
 public:
  KyQRCodeImage() = delete;
  // The code of `text`'s UTF-8 bytes in a square of `sidePixels` (rounded) pixels, black on white with a
  // four-module quiet zone. Where the side allows, every module is an equal square of whole pixels (the largest
  // that fits) and the code is centred; a smaller side maps pixels to modules by nearest neighbour. A null image
  // when the text cannot be encoded (too long) or the side is under one pixel.
  static QImage ky_QRCodeFromString(const std::string& text, double sidePixels);
  // The module matrix of `text` (true: dark), with its quiet zone; empty when it cannot be encoded.
  static std::vector<std::vector<bool>> modules(const std::string& text);
  // The matrix drawn into a square of `sidePixels` as above.
  static QImage ky_createNonInterpolatedImage(const std::vector<std::vector<bool>>& modules, double sidePixels);
};
