#pragma once
// The base of the two player pages (the plain slide show and the story page): the document they play, the page
// that holds them (the editor) and the object that carries out play commands. It uses only the view-controller
// side of the grid pages' base; a page builds its widget tree in code in loadView (pages are made with no
// arguments). Main thread only.
#include <memory>

#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"

class KySlideShowData;
class KySlidePlayerControl;
class KySlideShowViewControllerDelegate;

class KyBaseSlideShowViewController : public KyBaseImageViewController {
 public:
  KyBaseSlideShowViewController();
  ~KyBaseSlideShowViewController() override;

  // The document played or edited; null until set. Pages override the setter to start over with the new document
  // (calling this one to hold it).
  const std::shared_ptr<KySlideShowData>& showData() const { return showData_; }
  virtual void setShowData(std::shared_ptr<KySlideShowData> data);

  // The page told about edit requests and the story's end; not owned (the editor owns this page), null for none.
  KySlideShowViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(KySlideShowViewControllerDelegate* delegate) { delegate_ = delegate; }

  // The object that carries out play commands: the pages return themselves. Null in the base.
  virtual KySlidePlayerControl* playerControl() { return nullptr; }

  // True when the page shows inside the editor (its toolbar then has the edit and play-style buttons).
  bool isNeedEdit() const { return isNeedEdit_; }
  virtual void setIsNeedEdit(bool v) { isNeedEdit_ = v; }

  // Pages override both; the base does nothing and never plays.
  virtual void pause() {}
  virtual bool isPlaying() const { return false; }

 private:
  std::shared_ptr<KySlideShowData> showData_;
  KySlideShowViewControllerDelegate* delegate_ = nullptr;
  bool isNeedEdit_ = false;
};
