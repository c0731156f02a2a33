#pragma once
// Helpers the face-record tests share: a face record with given labels, and a secure archive round trip.
#include <gtest/gtest.h>

#include <memory>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace kyfacetest {

// One face per label: face i has the rectangle (i, 0, 1, 1) and the single feature value i.
inline std::shared_ptr<KyImageFaceInfo> threeFaces(KyImageFaceInfo::Labels labels) {
  auto info = std::make_shared<KyImageFaceInfo>();
  std::vector<std::shared_ptr<KyFaceRect>> rects;
  std::vector<std::shared_ptr<KyFaceFeature>> features;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    rects.push_back(std::make_shared<KyFaceRect>(static_cast<double>(i), 0, 1, 1, 1));
    features.push_back(KyFaceFeature::KyFaceFeatureWithFeatures({static_cast<float>(i)}));
  }
  info->setFaceRects(rects);
  info->setFaceFeatures(features);
  info->setFaceIDs(std::make_shared<KyImageFaceInfo::Labels>(std::move(labels)));
  return info;
}

// Archives `object` securely and reads it back as `className`; a failure is reported to the running test.
template <class T>
std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& object, const char* className) {
  auto data = platform::KeyedArchiver::archivedData(platform::Value(object), true);
  EXPECT_TRUE(data);
  if (!data) return nullptr;
  platform::Error error;
  auto out = platform::KeyedUnarchiver::unarchivedObjectOfClass<T>(*data, className, &error);
  EXPECT_TRUE(out) << error.description();
  return out;
}

}  // namespace kyfacetest
