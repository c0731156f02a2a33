#include "Lumarch/UserInterface/SlideShow/Edit/KyImageItemModelForSlideEdit.h"

#include "platform/system/Bundle.h"

KyImageItemModelForSlideEdit::KyImageItemModelForSlideEdit(const std::filesystem::path& path, std::int64_t type)
    : type_(type) {
  setFilePath(path);
  setFileName(path.filename().string());
  setNodeType(kNodeTypeImage);
}

std::filesystem::path KyImageItemModelForSlideEdit::pagePicturePath(const std::string& imageName) {
  return platform::Bundle::main().resourcePath() / "images" / (imageName + ".svg");
}

std::shared_ptr<KyImageItemModelForSlideEdit> KyImageItemModelForSlideEdit::headEntry() {
  return std::make_shared<KyImageItemModelForSlideEdit>(pagePicturePath(kHeadImageName), KySlideEditEntryHead);
}

std::shared_ptr<KyImageItemModelForSlideEdit> KyImageItemModelForSlideEdit::tailEntry() {
  return std::make_shared<KyImageItemModelForSlideEdit>(pagePicturePath(kTailImageName), KySlideEditEntryTail);
}

std::int64_t KyImageItemModelForSlideEdit::entryType(const KyImageItemModel* entry) {
  const auto* page = dynamic_cast<const KyImageItemModelForSlideEdit*>(entry);
  return page ? page->type() : KySlideEditEntryPhoto;
}
