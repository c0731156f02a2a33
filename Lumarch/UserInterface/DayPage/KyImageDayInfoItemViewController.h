#pragma once
// The day page's cell ("KyImageDayInfoItemViewController"): the grid's image cell (thumbnail, selection border,
// grade tag buttons by size class, hover, double click to open) with the day page's rule that files of an external
// device never show tag buttons. Main thread only.
#include <memory>
#include <optional>

#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"

inline constexpr const char* kKyImageDayInfoItemViewControllerIdentifier = "KyImageDayInfoItemViewController";

class KyImageDayInfoItemViewController : public KyImageItemViewController {
 public:
  explicit KyImageDayInfoItemViewController(QWidget* parent = nullptr);
  // Binds as the grid cell does; a placeholder or an external-device file turns the tag buttons off.
  void bindDayModel(const std::shared_ptr<KyImageItemModel>& model, platform::IndexPath indexPath);
};
