// halcyra-rendericon SVG FOLDER NAME SIZE...
// Renders the application icon SVG into FOLDER/<SIZE>x<SIZE>/apps/NAME.png for each size (the hicolor theme's
// layout), for desktops that do not scale SVG icons themselves. Exits 1 when the SVG cannot be read or a file
// cannot be written.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SVG FOLDER NAME SIZE...\n", argv[0]);
    return 2;
  }
  QSvgRenderer svg{QString::fromLocal8Bit(argv[1])};
  if (!svg.isValid()) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 4096) {
      std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[i]);
      return 1;
    }
    const auto folder = std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      svg.render(&painter, QRectF(0, 0, size, size));
    }
    const auto file = folder / (std::string(argv[3]) + ".png");
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.c_str());
      return 1;
    }
  }
  return 0;
}
