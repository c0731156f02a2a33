#pragma once
// The people page's analysis views: the scanning-face animation shown while analysis runs and no person is known
// yet, and the two section headers of its grid (how many persons were found in how many photos; how many familiar
// persons). Headers are made by the collection view under their identifiers; clicks on them reach the grid.
//
// Threads: main thread only.
#include <QWidget>
#include <cstdint>

#include "platform/ui/CollectionView.h"

class QLabel;
class QVariantAnimation;

// A face picture with a line that sweeps over it, from y = 157 to y = 18 and back (1 s each way), while started;
// stopping pauses the line where it is and starting resumes from there.
class KyFaceClusterProgressIndicator : public QWidget {
 public:
  explicit KyFaceClusterProgressIndicator(QWidget* parent = nullptr);
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const;
  QWidget* lineView() const { return lineView_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* lineView_;              // a child, owned by Qt
  QVariantAnimation* animation_;   // a child, owned by Qt
};

// "在你的 N 张照片中识别出 M 个人物" over the person sections, with a separator line under it.
class KyFaceClusterNormalHeaderView : public platform::CollectionReusableView {
 public:
  static constexpr const char* kIdentifier = "KyFaceClusterNormalHeaderVC";
  explicit KyFaceClusterNormalHeaderView(QWidget* parent = nullptr);
  void updateImagesCount(std::int64_t images, std::int64_t figures);
  QLabel* infoLabel() const { return infoLabel_; }
  void prepareForReuse() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* infoLabel_;
};

// "%lld 人": the familiar persons' count.
class KyFaceClusterFamiliarHeaderView : public platform::CollectionReusableView {
 public:
  static constexpr const char* kIdentifier = "KyFaceClusterFamiliarHeaderView";
  explicit KyFaceClusterFamiliarHeaderView(QWidget* parent = nullptr);
  void updateFamiliarCount(std::int64_t count);
  QLabel* countLabel() const { return countLabel_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* countLabel_;
};
