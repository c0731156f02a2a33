#pragma once
// The labeller over libBrelanSDK lives in a module of its own (lib/halcyra/libhalcyra-labels.so, opened when the
// first labeller is made, on the background labelling pass), so that the program starts without the label library
// and what it brings (oneDNN, OpenMP's runtime, the OpenCL loader). Both sides are built from the same tree by the
// same compiler, so the labeller crosses as a C++ object.
#include "Lumarch/Components/ImageLabel/ImageLabelManager.h"

// Says why a picture could not be handed to the library (the program's log, which the module does not carry).
using KyImageLabellerReport = void (*)(const char* message);

inline constexpr const char* kKyImageLabellerModuleFile = "libhalcyra-labels.so";
inline constexpr const char* kKyImageLabellerCreateSymbol = "halcyra_image_labeller_create";
// A new labeller of the library; the caller owns it. Null only when memory runs out.
using KyImageLabellerCreate = KyImageLabeller* (*)(KyImageLabellerReport report);

extern "C" KyImageLabeller* halcyra_image_labeller_create(KyImageLabellerReport report);
