#pragma once
// The settings panel beside the slide-show editor's cover: one vertical collection view whose sections are the play
// styles (choosing one tells the editor) and, once the people of the slide show are known, a face panel where the
// user names them. A signature-placement panel exists as a section type but the panel never lists it.
//
// The panel shows the choices of the document it was given and never changes it: style and placement choices go to
// the editor through KySlideEditSettingViewDelegate, person names straight to the people model. It rebuilds its
// style list when "KySlideStoryStyleCMSDataDidChanged" is posted. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/UserInterface/SlideShow/Settings/KySlideEditSettingCollectionViewItem.h"
#include "Lumarch/UserInterface/SlideShow/Settings/KySlideShowEditSettingSectionControl.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

class KySlideShowData;
class KyTextField;
class QAbstractButton;
class QObject;
class QPushButton;

// What the editor hears of the panel; every message is optional.
class KySlideEditSettingViewDelegate {
 public:
  virtual ~KySlideEditSettingViewDelegate() = default;
  virtual void editViewChangeToNoneDesign() {}
  virtual void editViewChangeToFirstDesign() {}
  virtual void editViewChangeToAllDesign() {}
  virtual void editViewChangeToLastDesign() {}
  // The user chose the play style with this id.
  virtual void animateStyleChanged(std::int64_t /*styleId*/) {}
};

class KySlideEditSettingViewController : public platform::ViewController,
                                         public platform::CollectionViewDataSource,
                                         public platform::CollectionViewDelegate,
                                         public platform::CollectionFlowLayoutDelegate,
                                         public KySlideShowEditSettingSectionControlDataSource,
                                         public KySlideEditSettingCollectionViewItemDelegate {
 public:
  static constexpr int kPanelWidth = 300;
  static constexpr int kFaceCount = 5;
  // The prompt of a person without a name.
  static constexpr const char* kNamePrompt = "添加名字";

  KySlideEditSettingViewController();
  ~KySlideEditSettingViewController() override;

  // Borrowed; the editor outlives the panel or resets it first.
  void setDelegate(KySlideEditSettingViewDelegate* delegate) { delegate_ = delegate; }
  KySlideEditSettingViewDelegate* delegate() const { return delegate_; }

  // --- called by the editor ---
  // Shows the choices of `data` (kept only for showing them).
  void updateUserData(std::shared_ptr<KySlideShowData> data);
  // The people of the slide show, already ordered (named first, then by count); the face section appears when the
  // list is not empty. Avatars are cut in the background and shown when ready ("user" meanwhile).
  void setupPeopleFaceButtonsWithLabelsArray(std::vector<KyFaceLabelItem> labels);
  // Scrolls to the face panel and puts the focus in name field `number` + 1 (0 to 4; other values only scroll).
  void facePanelTextFieldBecomeFirstResponderForNumber(int number);

  // --- state, for the editor and tests ---
  const std::shared_ptr<KySlideShowData>& userData() const { return userData_; }
  const std::vector<KySlideShowEffectData>& allDatas() const { return allDatas_; }
  const std::vector<KyFaceLabelItem>& labelArray() const { return labelArray_; }
  const std::vector<std::shared_ptr<KySlideShowEditSettingSectionControl>>& itemTypeArray() const {
    return itemTypeArray_;
  }
  // The section object of a section index; null outside the list.
  KySlideShowEditSettingSectionControl* sectionControlAtIndex(int section) const;
  // The play-style id highlighted now; nothing before the first highlight.
  std::optional<std::int64_t> selectedStyleId() const { return selectedStyleId_; }

  // Views (null before the view is loaded).
  platform::CollectionView* collectionView() const { return collectionView_; }
  QWidget* signPanel() const { return signPanel_; }
  QWidget* facePanel() const { return facePanel_; }
  QPushButton* designNoneButton() const { return designButton(0); }
  QPushButton* designFirstImageButton() const { return designButton(1); }
  QPushButton* designAllImageButton() const { return designButton(2); }
  QPushButton* designLastButton() const { return designButton(3); }
  // Placement button i, 0 to 3 (none, first image, all images, last image); null once the view is gone.
  QPushButton* designButton(int i) const;
  // Face picture and name field i, 0 to 4; null once the view is gone.
  QAbstractButton* peopleButton(int i) const;
  KyTextField* nameTextField(int i) const;
  // The picture a face button shows now (the avatar or the image "user").
  QImage peopleButtonImage(int i) const;

  // --- the panel's own steps ---
  void reloadData();
  void updateItemTypes();
  void updateCollectionViewData();
  // Highlights the style with this id among the visible cells (cells made later take it when made).
  void updateSelectType(std::int64_t styleId);
  void scrollToFacePanel();
  void createSignButtonImage();
  void updateDesignButtonState(const KySlideShowData& data);
  // The placement buttons; `fromUser` false is the panel's own update, which tells the editor nothing.
  void onClickNone(bool fromUser);
  void onClickDesignedFirstImageButton(bool fromUser);
  void onClickDesignedAllImageButton(bool fromUser);
  void onClickDesignLastButton(bool fromUser);
  void updateFacePanel();
  void setButtonAndTextField(int index, const QImage& faceImage, const std::optional<std::string>& name);
  // Return in name field `index`: keeps a typed name, else shows the stored one (or the prompt), refits the width
  // and ends editing.
  void updateDateTextField(int index);
  void updateDateTextFieldWithName(int index, const std::string& name);
  // End of editing in name field `index`: stores a typed name as the person's display name.
  void endTextField(int index);
  // The stored name of person `index`, or the prompt.
  std::string getNameFromTextField(int index) const;
  // The bounding width of a text in the system font of 14 points within 200 x 20 points.
  static double getStringSizeWithString(const std::string& text);
  // A typed name as it is stored: white space trimmed at both ends only.
  static std::string nameFromTypedText(const std::string& text);

  // --- collection view ---
  int numberOfSections(platform::CollectionView&) override;
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath indexPath) override;
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath indexPath) override;
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath indexPath) const override;
  std::optional<platform::EdgeInsets> insetForSection(int section) const override;
  std::optional<platform::LayoutSize> headerSize(int section) const override;
  std::set<platform::IndexPath> shouldSelectItems(platform::CollectionView&,
                                                  std::set<platform::IndexPath> proposed) override;

  // --- sections' data source ---
  KySlideEditSettingViewController* settingViewControllerForDataSource() override { return this; }
  std::vector<KySlideShowEffectData> playStyleDataForDataSource() override { return allDatas_; }
  std::shared_ptr<KySlideShowData> userDataForDataSource() override { return userData_; }
  QWidget* signPanelViewForDataSource() override { return signPanel_; }
  QWidget* facePanelViewForDataSource() override { return facePanel_; }

  // --- play-style cells ---
  void collectionViewItem(KySlideEditSettingPlayStyleCollectionViewItem& item, bool isSelected,
                          const std::optional<KySlideShowEffectData>& itemData) override;

  // The style list was replaced.
  void slideStoryStyleCMSDataDidChanged();

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  class NameFieldFilter;
  friend class NameFieldFilter;
  void buildSignPanel(QWidget* parent);
  void buildFacePanel(QWidget* parent);
  void highlightDesignButton(int chosen, bool clearOthersWidth);
  void endEditing(int index);
  void fitNameField(int index, const QString& text);
  int indexOfNameField(const QObject* field) const;
  void controlTextDidBeginEditing(int index);
  void controlTextDidEndEditing(int index);
  void loadAvatars();

  KySlideEditSettingViewDelegate* delegate_ = nullptr;
  std::shared_ptr<KySlideShowData> userData_;
  std::vector<KySlideShowEffectData> allDatas_;
  std::vector<KyFaceLabelItem> labelArray_;
  std::vector<std::shared_ptr<KySlideShowEditSettingSectionControl>> itemTypeArray_;
  std::optional<std::int64_t> selectedStyleId_;
  platform::NotificationCenter::Token styleObserver_;

  // Views, owned by Qt through the page's view, which its holder may delete before the panel: the buttons and
  // fields are used only while their panel (a guarded pointer) is there.
  QPointer<platform::CollectionView> collectionView_;
  QPointer<QWidget> signPanel_;
  QPointer<QWidget> facePanel_;
  std::array<QPushButton*, 4> designButtons_{};
  std::array<QAbstractButton*, kFaceCount> peopleButtons_{};
  std::array<KyTextField*, kFaceCount> nameTextFields_{};
  std::array<bool, kFaceCount> editing_{};  // a name field the user is editing
  std::uint64_t avatarGeneration_ = 0;      // avatars cut for an older person list are dropped
  std::uint64_t signGeneration_ = 0;        // the last slide's picture of an older document is dropped
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<QObject> context_;             // the receiver of the views' signals; gone with the panel
  std::unique_ptr<NameFieldFilter> nameFilter_;  // a deleted filter leaves its fields
};
