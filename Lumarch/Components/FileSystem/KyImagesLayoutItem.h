#pragma once
// The holder of a grid's cached models for one folder: the records and their sections as the grid last laid them
// out, with their count. The grid service of the browse pages keeps one per folder under its own lock (no page
// asks for one at present). A plain value holder: confine it to one thread, or guard it as that service does.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KyImageItemModel;

class KyImagesLayoutItem {
 public:
  using Models = std::vector<std::shared_ptr<KyImageItemModel>>;
  using ModelsArray = std::vector<Models>;

  // An empty item; the folder and the layout information are not kept.
  KyImagesLayoutItem() = default;
  explicit KyImagesLayoutItem(const std::string& /*dir*/) {}

  // Stores copies of both lists and the count.
  void updateModelsData(Models models, ModelsArray modelsArray, std::int64_t modelsCount) {
    models_ = std::move(models);
    modelsArray_ = std::move(modelsArray);
    modelsCount_ = modelsCount;
  }
  std::int64_t getModelsCount() const { return modelsCount_; }
  Models getModelsData() const { return models_; }
  ModelsArray getModelsArray() const { return modelsArray_; }

  const Models& models() const { return models_; }
  void setModels(Models models) { models_ = std::move(models); }
  const ModelsArray& modelsArray() const { return modelsArray_; }
  void setModelsArray(ModelsArray modelsArray) { modelsArray_ = std::move(modelsArray); }
  std::int64_t modelsCount() const { return modelsCount_; }
  void setModelsCount(std::int64_t n) { modelsCount_ = n; }

 private:
  Models models_;
  ModelsArray modelsArray_;
  std::int64_t modelsCount_ = 0;
};
