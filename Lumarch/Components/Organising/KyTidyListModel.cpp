#include "Lumarch/Components/Organising/KyTidyListModel.h"

#include <algorithm>
#include <cstdio>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

std::string KyTidyListModel::sizeText(std::int64_t bytes) {
  float mb = static_cast<float>(bytes) / 1000000.0f;
  if (mb < 0.1f) mb = 0.1f;
  char text[32];
  if (mb < 1024.0f)
    std::snprintf(text, sizeof text, "%0.1f MB", static_cast<double>(mb));
  else
    std::snprintf(text, sizeof text, "%0.1f GB", static_cast<double>(mb / 1024.0f));
  return text;
}

KyTidyListModel::Inodes KyTidyListModel::inodesOf(const Records& records) {
  Inodes out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(r ? r->iNodeNumber() : 0);
  return out;
}

std::shared_ptr<KyImageItemModel> KyTidyListModel::at(std::int64_t item) const {
  if (item < 0 || item >= static_cast<std::int64_t>(records_.size())) return nullptr;
  return records_[static_cast<std::size_t>(item)];
}

bool KyTidyListModel::setRecords(Records records) {
  records_ = std::move(records);
  auto now = inodesOf(records_);
  if (now == shownInodes_) return false;
  shownInodes_ = std::move(now);
  return true;
}

void KyTidyListModel::removeRecords(const Records& moved) {
  std::erase_if(records_, [&](const auto& r) { return std::find(moved.begin(), moved.end(), r) != moved.end(); });
}

std::int64_t KyTidyListModel::totalSize() const {
  std::int64_t total = 0;
  for (const auto& r : records_)
    if (r) total += r->size().value_or(0);
  return total;
}

std::string KyTidyListModel::screenShotHeaderButtonTitle(std::size_t selected, std::size_t total) {
  if (selected == 0) return "选择全部";
  return selected < total ? "取消选择" : "取消全选";
}

std::string KyTidyListModel::largeImagesHeaderButtonTitle(std::size_t selected, std::size_t total) {
  return selected < total ? "选择全部" : "取消全选";
}
