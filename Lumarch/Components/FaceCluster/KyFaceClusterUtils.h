#pragma once
// Person operations shared by the people pages: display names ("face_cluster_label_displayname_<label>"), the
// avatar image of a person, removing persons and images from person lists, the persons of a set of images, and
// merging persons.
//
// Threads: the name reads and the list operations are safe from any thread; `mergePersonLabels` is a person
// edit, made on the main thread and refused (with a log line, nothing changed) unless the face analysis is done
// (state 4). A name is stored in any state (the slide-show editor names persons while analysis runs); the people
// pages ask `personEditsAllowed` before they rename.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/Image/CGImagePtr.h"
#include "Lumarch/Components/Image/KyImageGeometry.h"

class KyFigureItemModel;
class KyImageItemModel;

// One person found in a set of images.
struct KyFaceLabelItem {
  std::shared_ptr<KyImageItemModel> imageModel;  // the first image where the person had a square crop
  std::int32_t faceLabel = 0;
  std::int64_t labelShowCount = 0;  // faces of the label counted in the images
};

class KyFaceClusterUtils {
 public:
  KyFaceClusterUtils() = delete;

  static std::string displayFaceNameKey(std::int32_t label);
  static std::string displayNameKey(std::int32_t label) { return displayFaceNameKey(label); }
  // Queued write of the name (an empty one takes the name away), in any analysis state.
  static void setFaceLabelDisplayName(const std::string& name, std::int32_t label);
  static std::optional<std::string> faceLabelDispalyNameForLabel(std::int32_t label);

  // The avatar image of a person: the key photo when it is among the images; else the first image whose file
  // exists and shows exactly one face; else the last image (null for an empty list).
  static std::shared_ptr<KyImageItemModel> singleFaceImageFromModels(const KyPersonImages& images);
  // Removes every person whose first image's label is in `labels` (walked from the end).
  static void removeFaces(std::vector<KyPersonImages>& persons, const std::vector<std::int64_t>& labels);
  // The persons without the removed images of one person (persons left empty go), largest first.
  static std::vector<KyPersonImages> removeImageModels(const KyPersonImages& removed,
                                                      const std::vector<KyPersonImages>& source);
  static std::int64_t imageFileSizeInImages(const KyPersonImages& images);
  // The bounding size of `text` in the system font of `fontSize` points, laid out from the line-fragment origin
  // and wrapped within `maxSize`, and no larger than it; zero for an empty text or a size below 1. It needs the
  // toolkit's font metrics, so it is defined in lumarch_ui_facecluster (link that library to call it; main thread).
  static KySize getStringSizeWithString(const std::string& text, std::int64_t fontSize, KySize maxSize);

  // The persons shown on the images, each with the first image that gave a square crop of that person: named
  // persons first, each part by count, largest first.
  static std::vector<KyFaceLabelItem> queryFaceLabesWithImages(const KyPersonImages& images);
  static std::vector<CGImagePtr> queryFacesWithImages(const KyPersonImages& images);

  // Merges the persons of `labels` into the person `target` (faces relabelled in the stored records, key photo,
  // figure groups) and hands the new result to the face client. False, nothing changed, when no person carries
  // `target` or the analysis is not done.
  static bool mergePersonLabels(const std::vector<std::int64_t>& labels, std::int64_t target);
  // Removes every person whose label is in `labels` (walked from the end).
  static void removeFigures(std::vector<std::shared_ptr<KyFigureItemModel>>& persons,
                            const std::vector<std::int64_t>& labels);

  // Whether person edits are allowed now (the analysis is done); logs `what` when they are not.
  static bool personEditsAllowed(const char* what);
};
