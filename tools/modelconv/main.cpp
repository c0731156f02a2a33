// halcyra-modelconv SOURCE_ROOT OUTPUT_ROOT [--descriptions FILE]: converts the unpacked model packages under SOURCE_ROOT into the
// engines' model files under OUTPUT_ROOT. Exit 0 when everything present converted (missing packages are listed on
// standard error), 1 when a source was refused or a file could not be written, 2 on wrong usage.
#include "tools/modelconv/Converter.h"

#include "tools/modelconv/ModelFiles.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool withDescriptions = argc == 5 && std::strcmp(argv[3], "--descriptions") == 0;
  if (argc != 3 && !withDescriptions) {
    std::fprintf(stderr, "usage: %s SOURCE_ROOT OUTPUT_ROOT [--descriptions FILE]\n", argv[0]);
    return 2;
  }
  modelconv::ConvertReport report;
  const bool ok = modelconv::convertAll(argv[1], argv[2], &report);
  for (const std::string& m : report.missing)
    std::fprintf(stderr, "modelconv: source missing, not converted: %s\n", m.c_str());
  for (const std::string& w : report.written) std::printf("modelconv: wrote %s\n", w.c_str());
  if (!ok) {
    std::fprintf(stderr, "modelconv: %s\n", report.error.c_str());
    return 1;
  }
  if (withDescriptions) {
    std::string error;
    if (report.alignmentDescription.empty() || report.featureDescription.empty() ||
        report.qualityDescription.empty()) {
      std::fprintf(stderr, "modelconv: the descriptions need the alignment, feature and quality sources\n");
      return 1;
    }
    if (!modelconv::writeWhole(argv[4],
                               modelconv::descriptionsSource(report),
                               &error)) {
      std::fprintf(stderr, "modelconv: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
