#pragma once
// A plain record of the person pages: an image of a person, how many images the person has and the highest
// person number known when it was made. No behaviour.
#include <cstdint>
#include <memory>

class KyImageItemModel;

struct KyFigureItem {
  std::weak_ptr<KyImageItemModel> model;  // not owned: the record belongs to the person's image list
  std::int64_t modelCount = 0;
  std::int64_t maxPeopleNumber = 0;
};
