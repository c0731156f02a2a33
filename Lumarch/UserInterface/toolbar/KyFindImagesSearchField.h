#pragma once
// The toolbar's find field. It keeps the object told when the field takes the keyboard focus; the field itself sends
// it nothing (its owner decides when to call it). The focus notices of the text field still go out.
#include "Lumarch/ui/KyString.h"

class KyFindImagesSearchFieldBeFocusDelegate {
 public:
  virtual ~KyFindImagesSearchFieldBeFocusDelegate() = default;
  virtual void onBecomeFocus() = 0;
};

class KyFindImagesSearchField : public KyTextField {
 public:
  using KyTextField::KyTextField;
  // Borrowed: the toolbar that owns the field.
  void setFocusDelegate(KyFindImagesSearchFieldBeFocusDelegate* delegate) { focusDelegate_ = delegate; }
  KyFindImagesSearchFieldBeFocusDelegate* focusDelegate() const { return focusDelegate_; }

 private:
  KyFindImagesSearchFieldBeFocusDelegate* focusDelegate_ = nullptr;
};
