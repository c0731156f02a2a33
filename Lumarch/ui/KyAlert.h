#pragma once
// The application's standard alert sheets: a generic builder, the delete prompts with their shared "do not ask
// again" preference ("Preference_DeleteImagesNotPrompt"), the notices for photos of a system photo library that may
// not be deleted, and a few single questions. Every alert is a window-modal sheet on the window the caller names
// (or on the window of the view it names); responses are 1000, 1001, 1002 in the order of the buttons.
// AlertWindowController is the small notice window the main window keeps centred over itself.
//
// Main thread only. Delete blocks: the plain prompt runs its block on the main thread (at once when the prompt is
// skipped), the video and trash prompts on the default-priority global queue (also when skipped).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

class QCheckBox;
class QMessageBox;
class QWidget;
class KyImageItemModel;
class KyFileSystemItem;

// The sheet as the completion sees it.
struct KyAlertSheet {
  QMessageBox* box = nullptr;          // valid during the completion
  bool suppressionButtonOn = false;    // the "do not ask again" box was ticked
};

class KyAlert {
 public:
  static constexpr int kFirstButton = 1000;
  static constexpr const char* kDeleteNotPromptKey = "Preference_DeleteImagesNotPrompt";
  enum Style { kWarning = 0, kInformational = 1, kCritical = 2 };
  using Completion = std::function<void(const KyAlertSheet& alert, int response)>;
  using Done = std::function<void()>;

  KyAlert() = delete;

  // The generic builder; `suppression` empty shows no suppression box. Returns the sheet (owned by the window).
  static QMessageBox* alertWithWindow(QWidget* window, Style style, const std::string& message,
                                      const std::string& suppression, const std::vector<std::string>& buttons,
                                      Completion completion);
  static QMessageBox* alertWithWindow(QWidget* window, const std::string& message,
                                      const std::vector<std::string>& buttons, Completion completion);

  // Removing items: splits them into removable items and photo-library items (models without any node are
  // skipped), then the counting prompt; `completion` receives only the removable items. Nothing at all for an
  // empty completion.
  static void alertRemoveItems(const std::vector<std::shared_ptr<KyImageItemModel>>& items, QWidget* window,
                               const std::string* title,
                               std::function<void(std::vector<std::shared_ptr<KyImageItemModel>>)> completion);
  static void alertRemoveFileItems(const std::vector<std::shared_ptr<KyFileSystemItem>>& items, QWidget* window,
                                   const std::string* title,
                                   std::function<void(std::vector<std::shared_ptr<KyFileSystemItem>>)> completion);
  // The counting prompt: only library items → the notice with "我知道了" and nothing deleted; some → first the
  // notice with "继续删除" / "取消", then the delete prompt (title, or the counted default text).
  static void alertRemoveItemsWithWindow(QWidget* window, const std::string* title, unsigned long removeItemsCount,
                                         unsigned long libraryItemsCount, Done completion);
  // The suppressible delete prompt: skipped (completion at once) while the preference is set.
  static void alertRemoveItemsWithWindowMessage(QWidget* window, const std::string& message, Done completion);

  // Counted delete prompts over `owner`'s window.
  static void showKyDeletePromptAlert(QWidget* owner, long deleteCount, Done deleteBlock);
  static void showKyVideoDeletePromptAlert(QWidget* owner, long deleteCount, Done deleteBlock);
  static void showTrashItemsDeletePromptAlert(QWidget* owner, long deleteCount, Done deleteBlock);

  static void showDownloadDeviceVideoPromptAlert(QWidget* owner, const std::string& videoName);
  // Tells that `file` did not open: no application is set for it, or the one asked for did not start.
  static QMessageBox* showCannotOpenFileAlert(QWidget* owner, const std::filesystem::path& file);
  static void showDeletingImagesAndVideoWithAlert(QMessageBox* alert, QWidget* view);
  static void showFixFaceClusterDataAlertOwner(QWidget* owner, std::function<void(int)> handler);
  static QMessageBox* showGuideUsersToDefaultPeloraAlertOwner(QWidget* owner, std::function<void(int)> handler);

  // The texts as the table gives them, after the localisation lookup.
  static std::string localized(const std::string& text);
};

class AlertWindowController : public platform::WindowController {
 public:
  static std::unique_ptr<AlertWindowController> createController();
  std::string text() const { return text_; }
  void setText(std::string text);
  // Moves the window so that both centres coincide (a null window counts as an empty frame at the origin).
  void centerOf(const QWidget* other);

 protected:
  void loadWindow() override;
  void windowDidLoad() override;

 private:
  std::string text_;
};
