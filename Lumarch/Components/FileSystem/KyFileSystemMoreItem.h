#pragma once
// The placeholder that stands for the rest of a truncated list: no path, no facts, `isMoreItem` true. Equal only
// to itself (two placeholders never compare equal). Coded with the base's keys; a decoded one is an ordinary
// empty node (`isMoreItem` is not coded).
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"

class KyFileSystemMoreItem : public KyFileSystemItem {
 public:
  static constexpr const char* kClassName = "KyFileSystemMoreItem";

  KyFileSystemMoreItem() { setIsMoreItem(true); }

  bool isEqualToItem(const KyFileSystemItem& other) const override { return this == &other; }
  std::string className() const override { return kClassName; }
};
