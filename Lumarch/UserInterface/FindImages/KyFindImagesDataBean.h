#pragma once
// One tile of the find home page as the find engine makes it: a moment, a day, a city or a group of files. A plain
// record, built on the engine's background queue and handed to the main thread complete; nobody changes it after.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

class KyFSImageItem;
class KyImageItemModel;
class KyLocationCluster;

struct KyFindImagesDataBean {
  // Kinds of tile (`dataType`); 4 is never made.
  static constexpr std::int64_t kPerson = 1;   // imageModels: that person's image records
  static constexpr std::int64_t kDay = 2;      // a memory-album day (imageModels) or a busiest day (fileNodes)
  static constexpr std::int64_t kCity = 3;     // city
  static constexpr std::int64_t kFileGroup = 5;  // design files, stickers (fileNodes) or screenshots (imageModels)

  using ImageModels = std::vector<std::shared_ptr<KyImageItemModel>>;
  using FileNodes = std::vector<std::shared_ptr<KyFSImageItem>>;
  using City = std::shared_ptr<KyLocationCluster>;
  using DataObject = std::variant<std::monostate, ImageModels, FileNodes, City>;

  std::string labelTitle;
  std::optional<platform::Date> date;  // kind 2 only
  std::shared_ptr<KyLocationCluster> locationCluster;  // declared, never set
  std::string categoryStr;                             // declared, never set
  std::string othersCategoty;                          // declared, never set
  std::int64_t dataType = 0;
  std::string lunarFestival;  // declared, never set
  std::string solarFestival;  // declared, never set
  DataObject dataObject;

  // The content by its shape; null when the tile holds another shape.
  const ImageModels* imageModels() const { return std::get_if<ImageModels>(&dataObject); }
  const FileNodes* fileNodes() const { return std::get_if<FileNodes>(&dataObject); }
  const City* city() const { return std::get_if<City>(&dataObject); }
};

using KyFindImagesDataBeans = std::vector<std::shared_ptr<const KyFindImagesDataBean>>;
