#pragma once
// A temporary home with the key-value database, small one-colour pictures and their records, and a record delegate
// that writes down what the cells asked of the page. For the grid library's tests.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Cache/KyAsyncImageViewImageProcessOperation.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

class RecordingModelDelegate : public KyImageItemModelDelegate {
 public:
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>&) override { calls.push_back("open"); }
  void onImageSelected(bool selected, std::int64_t) override { calls.push_back(selected ? "select" : "deselect"); }
  void onDeleteSelectedImageToTrash() override { calls.push_back("trash"); }
  void onCopySelectedImage() override {}
  void onCopySelectDaysImage() override {}
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path&) override {}
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>&) override { calls.push_back("grade"); }
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>&) override { calls.push_back("selfGrade"); }
  std::vector<std::string> calls;
};

class GridTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    dir_ = home_.home() / "pictures";
    std::filesystem::create_directories(dir_);
    delegate_ = std::make_shared<RecordingModelDelegate>();
    setRowItemCountKind(1);
  }
  void TearDown() override {
    waitForThumbnails();
    KyDatabaseManager::sharedDB().closeForTesting();
  }
  static void setRowItemCountKind(std::int64_t kind) {
    platform::UserDefaults::standardUserDefaults().setInteger(kind, "KyRowItemCountKind");
  }
  std::filesystem::path writePicture(const std::string& name, QColor colour) {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
    const auto path = dir_ / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
  }
  std::shared_ptr<KyImageItemModel> picture(const std::string& name, QColor colour = Qt::red) {
    auto model = std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(writePicture(name, colour)),
                                                    delegate_);
    return model;
  }
  // A "video" record over a picture file: the cover decode falls back as it would for an unreadable video.
  std::shared_ptr<KyImageItemModel> video(const std::string& name, std::optional<std::string> playTime) {
    auto node = std::make_shared<KyFSVideoItem>(writePicture(name, Qt::green));
    node->setPlayTime(std::move(playTime));
    return std::make_shared<KyImageItemModel>(node, delegate_);
  }
  static std::shared_ptr<KyImageItemModel> moreRecord() {
    auto model = std::make_shared<KyImageItemModel>();
    model->setNodeType(KyImageItemModel::kNodeTypePlaceholder);
    return model;
  }
  static bool waitForThumbnails() {
    // Decoded; then the decoded pictures reach their views on the main queue, which starts scaling them for their
    // cells off the main thread; then the scaled pictures are handed back.
    auto& loop = platform::RunLoop::main();
    const bool decoded =
        loop.runUntil([] { return KyAsyncImageViewImageProcessOperation::sharedQueue().operationCount() == 0; }, 20);
    loop.runUntil([] { return false; }, 0.05);
    const bool composed = loop.runUntil([] { return KyAsyncImageView::composesInFlight() == 0; }, 20);
    loop.runUntil([] { return false; }, 0.01);
    return decoded && composed;
  }

  kytest::TempHome home_;
  std::filesystem::path dir_;
  std::shared_ptr<RecordingModelDelegate> delegate_;
};
