/*
 * Binds a record to a day page cell, or empties the cell when there is none, deciding about tag
 * buttons before the shared cell takes the record.
 */
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoItemViewController.h"

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

KyImageDayInfoItemViewController::KyImageDayInfoItemViewController(QWidget* parent)
    : KyImageItemViewController(parent) {}

void KyImageDayInfoItemViewController::bindDayModel(const std::shared_ptr<KyImageItemModel>& model,
                                                    platform::IndexPath indexPath) {
  setIndexPath(indexPath);
  if (!model) {
    setModel(nullptr);
    return;
  }
  // The record carries its own position, so it is renewed at each binding.
  model->setIndex(indexPath.item);
  setNeedShowTagButton(model->nodeType() != KyImageItemModel::kNodeTypePlaceholder && !model->isExternalDeviceFile());
  setModel(model, indexPath);
}
