/*
 * Shows message boxes as sheets on a window and reports the clicked button as a number:
 * kFirstButton plus the position of its title in the list. The prompts are built on
 * alertWithWindow, while the "deleting" notice reuses a box that the caller supplies. Work that
 * depends on the answer sits in completions, because the box is returned to the caller while it is
 * still open. Delete prompts first read one stored user default, and once it is set they run the
 * deletion without asking. AlertWindowController is separate from the sheets: a small tool window
 * around a single centred label.
 */
#include "Lumarch/ui/KyAlert.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/system/Bundle.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {

// Cuts from the '%' through the first 'd' or 'u' after it and puts the number there: "含有%lu张" with
// 3 becomes "含有3张". A pattern without such a placeholder comes back unchanged.
std::string format(const std::string& pattern, long long n) {
  // The patterns hold one %ld / %lu; the count is the only argument.
  std::string out;
  const auto pos = pattern.find('%');
  if (pos == std::string::npos) return pattern;
  auto end = pattern.find_first_of("du", pos);
  if (end == std::string::npos) return pattern;
  return pattern.substr(0, pos) + std::to_string(n) + pattern.substr(end + 1);
}

// Both delete paths, countedDeletePrompt and alertRemoveItemsWithWindowMessage, read this same
// key, so ticking the box in one kind of prompt silences the other kind too.
bool deletePromptSuppressed() {
  return platform::UserDefaults::standardUserDefaults().boolForKey(KyAlert::kDeleteNotPromptKey);
}

void storeSuppression() {
  KyLogInfo("不再显示，是否删除的提示框");
  platform::UserDefaults::standardUserDefaults().setBool(true, KyAlert::kDeleteNotPromptKey);
}

// A null view gives a null window, and alertWithWindow then makes a box without a parent.
QWidget* windowOf(QWidget* view) { return view ? view->window() : nullptr; }

// Where a confirmed delete block runs: on the main thread or on the global background queue.
enum class BlockQueue { kMain, kGlobal };

// With kMain the block runs inline when already on the main thread, so it has finished before this
// returns; from another thread it is only queued. With kGlobal it is queued even from the main
// thread, so the caller must not count on the deletion being done afterwards.
void runDeleteBlock(const KyAlert::Done& block, BlockQueue queue) {
  if (!block) return;
  if (queue == BlockQueue::kGlobal) {
    platform::DispatchQueue::global().async(block);
  } else if (platform::isMainThread()) {
    block();
  } else {
    platform::DispatchQueue::main().async(block);
  }
}

// The name is kept as a bare pointer until the user answers, so it has to outlive the box; the
// callers pass string literals. It serves only the log lines.
void countedDeletePrompt(QWidget* owner, long count, KyAlert::Done block, BlockQueue queue, const char* name) {
  if (deletePromptSuppressed()) {
    KyLogInfo("不再显示删除的提示框");
    runDeleteBlock(block, queue);
    return;
  }
  const std::string message = KyAlert::localized(format("你要删除所选择的 %ld 项文件吗？", count));
  KyAlert::alertWithWindow(windowOf(owner), KyAlert::kWarning, message, KyAlert::localized("不再提示"),
                           {KyAlert::localized("删除"), KyAlert::localized("取消")},
                           [block, queue, name](const KyAlertSheet& sheet, int response) {
                             if (response == 1001) {
                               KyLogInfo("取消删除 %s ", name);
                               return;
                             }
                             // Responses other than the two buttons delete nothing.
                             if (response != 1000) return;
                             KyLogInfo("删除 %s ", name);
                             // The tick counts only together with a confirmed delete: ticking the
                             // box and then cancelling leaves the prompt on for the next time.
                             if (sheet.suppressionButtonOn) storeSuppression();
                             runDeleteBlock(block, queue);
                           });
}

}  // namespace

std::string KyAlert::localized(const std::string& text) { return platform::Bundle::main().localizedString(text); }

// The box deletes itself on close, and it is closed right after the completion returns. The
// returned pointer is therefore good for further set-up, such as an informative text, but must not
// be kept past the answer.
QMessageBox* KyAlert::alertWithWindow(QWidget* window, Style style, const std::string& message,
                                      const std::string& suppression, const std::vector<std::string>& buttons,
                                      Completion completion) {
  auto* box = new QMessageBox(window ? window->window() : nullptr);
  box->setIcon(style == kCritical ? QMessageBox::Critical
                                  : style == kInformational ? QMessageBox::Information : QMessageBox::Warning);
  box->setText(QString::fromStdString(message));
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (!suppression.empty()) box->setCheckBox(new QCheckBox(QString::fromStdString(suppression), box));
  // Kept in the order of the titles, since the index is what becomes the response. The delete
  // prompts pass delete first and cancel second, and test for 1000 and 1001; reordering the titles
  // would swap their meaning.
  std::vector<QAbstractButton*> added;
  for (const auto& title : buttons) {
    added.push_back(box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
  }
  // The box closes through endSheet; Qt's own handling of a click would close it with another result.
  QObject::connect(box, &QMessageBox::buttonClicked, box, [box, added](QAbstractButton* b) {
    for (std::size_t i = 0; i < added.size(); ++i) {
      if (added[i] == b) platform::Windows::endSheet(box, kFirstButton + int(i));
    }
  });
  platform::Windows::beginSheet(window ? window->window() : nullptr, box, [box, completion](int response) {
    if (completion) {
      // Read before the box closes, while the check box still exists. Without a suppression text
      // there is no check box and the flag is false.
      KyAlertSheet sheet{box, box->checkBox() && box->checkBox()->isChecked()};
      completion(sheet, response);
    }
    box->close();
  });
  return box;
}

QMessageBox* KyAlert::alertWithWindow(QWidget* window, const std::string& message,
                                      const std::vector<std::string>& buttons, Completion completion) {
  return alertWithWindow(window, kWarning, message, std::string(), buttons, std::move(completion));
}

// Splits the models into those that can be removed and those from the system photo library, which
// are only counted. Null models and models without any file node go into neither group: of five
// models with one null and one from the library, three are removable and the library count is 1.
// The completion receives only the removable ones, and only after confirmation or when the prompt
// is suppressed.
void KyAlert::alertRemoveItems(const std::vector<std::shared_ptr<KyImageItemModel>>& items, QWidget* window,
                               const std::string* title,
                               std::function<void(std::vector<std::shared_ptr<KyImageItemModel>>)> completion) {
  if (!completion) return;
  std::vector<std::shared_ptr<KyImageItemModel>> removable;
  std::size_t library = 0;
  for (const auto& model : items) {
    if (!model) continue;
    // The first node found decides: the image file, then the video, then whatever existing file
    // the model can name.
    std::shared_ptr<KyFileSystemItem> node = model->fileNode();
    if (!node) node = model->videoNode();
    if (!node) node = model->getExistsFileNode();
    if (!node) continue;
    if (node->isPhotoLibraryFile()) {
      ++library;
    } else {
      removable.push_back(model);
    }
  }
  // With library items alone it goes on, so that the user is told why nothing can be deleted.
  if (removable.empty() && library == 0) return;
  // Taken before the call, because the list is moved into the lambda in the same argument list and
  // arguments have no fixed order of evaluation.
  const auto count = removable.size();
  alertRemoveItemsWithWindow(window, title, count, library,
                             [removable = std::move(removable), completion] { completion(removable); });
}

void KyAlert::alertRemoveFileItems(const std::vector<std::shared_ptr<KyFileSystemItem>>& items, QWidget* window,
                                   const std::string* title,
                                   std::function<void(std::vector<std::shared_ptr<KyFileSystemItem>>)> completion) {
  if (!completion) return;
  std::vector<std::shared_ptr<KyFileSystemItem>> removable;
  std::size_t library = 0;
  for (const auto& item : items) {
    if (!item) continue;
    if (item->isPhotoLibraryFile()) {
      ++library;
    } else {
      removable.push_back(item);
    }
  }
  if (removable.empty() && library == 0) return;
  const auto count = removable.size();
  alertRemoveItemsWithWindow(window, title, count, library,
                             [removable = std::move(removable), completion] { completion(removable); });
}

// Up to two questions in a row: first whether to go on without the library items, then the delete
// prompt itself. If nothing is removable, a one-button notice appears and the completion is never
// called.
void KyAlert::alertRemoveItemsWithWindow(QWidget* window, const std::string* title, unsigned long removeItemsCount,
                                         unsigned long libraryItemsCount, Done completion) {
  if (!completion) return;
  if (removeItemsCount == 0) {
    alertWithWindow(window, "相片来源于系统图库，系统尚未授予删除权限，建议去系统相册删除。", {"我知道了"}, nullptr);
    return;
  }
  // Copied now, since the title pointer need not be valid any more when the second question is
  // asked.
  const std::string message =
      title ? *title : localized(format("你要删除所选择的 %ld 项文件吗？", (long long)removeItemsCount));
  // The window may be destroyed while the first question is open; the guard then turns null and
  // the second box opens without a parent.
  QPointer<QWidget> guard(window);
  auto next = [guard, message, completion] { alertRemoveItemsWithWindowMessage(guard, message, completion); };
  if (libraryItemsCount != 0) {
    alertWithWindow(window,
                    format("本次操作含有%lu张系统图库的相片，系统尚未授予删除权限。是否继续删除其他相片？",
                           (long long)libraryItemsCount),
                    {"继续删除", "取消"}, [next](const KyAlertSheet&, int response) {
                      if (response == 1000) next();
                    });
    return;
  }
  next();
}

// When the prompt is suppressed the completion runs at once, before this returns; otherwise it
// runs later, from the sheet.
void KyAlert::alertRemoveItemsWithWindowMessage(QWidget* window, const std::string& message, Done completion) {
  if (deletePromptSuppressed()) {
    KyLogInfo("不再显示删除的提示框");
    if (completion) completion();
    return;
  }
  alertWithWindow(window, kWarning, message, "不再提示", {localized("删除"), localized("取消")},
                  [completion](const KyAlertSheet& sheet, int response) {
                    if (response == 1001) {
                      KyLogInfo("取消删除 %s ", "alertRemoveItemsWithWindow");
                      return;
                    }
                    if (response != 1000) return;
                    KyLogInfo("删除 %s ", "alertRemoveItemsWithWindow");
                    if (sheet.suppressionButtonOn) storeSuppression();
                    if (completion) completion();
                  });
}

void KyAlert::showKyDeletePromptAlert(QWidget* owner, long count, Done block) {
  countedDeletePrompt(owner, count, std::move(block), BlockQueue::kMain, "showKyDeletePromptAlert");
}

// The block runs on the global queue, so it must not touch widgets directly.
void KyAlert::showKyVideoDeletePromptAlert(QWidget* owner, long count, Done block) {
  countedDeletePrompt(owner, count, std::move(block), BlockQueue::kGlobal, "showKyVideoDeletePromptAlert");
}

void KyAlert::showTrashItemsDeletePromptAlert(QWidget* owner, long count, Done block) {
  countedDeletePrompt(owner, count, std::move(block), BlockQueue::kGlobal, "showTrashItemsDeletePromptAlert");
}

void KyAlert::showDownloadDeviceVideoPromptAlert(QWidget* owner, const std::string& videoName) {
  std::string message = "%@ 正在传输...";
  message.replace(message.find("%@"), 2, videoName);
  alertWithWindow(windowOf(owner), kInformational, localized(message), std::string(), {localized("取消")},
                  [](const KyAlertSheet&, int response) {
                    if (response == 1000) KyLogInfo("取消传输 %s ", "showDownloadDeviceVideoPromptAlert");
                  });
}

// The null completion means that the button only closes the box.
QMessageBox* KyAlert::showCannotOpenFileAlert(QWidget* owner, const std::filesystem::path& file) {
  std::string message = "无法打开“%@”。";
  message.replace(message.find("%@"), 2, file.filename().string());
  QMessageBox* box = alertWithWindow(windowOf(owner), kWarning, message, std::string(), {"好"}, nullptr);
  box->setInformativeText(QStringLiteral("没有可以打开此文件的应用程序。"));
  return box;
}

// The alert stays the caller's: nothing here closes or deletes it.
void KyAlert::showDeletingImagesAndVideoWithAlert(QMessageBox* alert, QWidget* view) {
  if (!alert) return;
  alert->setText(QStringLiteral("正在删除中..."));
  alert->setIcon(QMessageBox::Warning);
  // Setting NoButton explicitly also keeps QMessageBox from adding an OK button of its own.
  alert->setStandardButtons(QMessageBox::NoButton);
  platform::Windows::beginSheet(windowOf(view), alert, nullptr);  // the caller ends the sheet
}

// The handler gets the raw response for either button, so it has to tell recalculating (1000) from
// cancelling (1001) itself.
void KyAlert::showFixFaceClusterDataAlertOwner(QWidget* owner, std::function<void(int)> handler) {
  alertWithWindow(windowOf(owner), "智能人脸识别算法有更新，识别更精准，请重新计算。",
                  {localized("重新计算"), localized("取消")}, [handler](const KyAlertSheet&, int response) {
                    if (handler) handler(response);
                  });
}

QMessageBox* KyAlert::showGuideUsersToDefaultPeloraAlertOwner(QWidget* owner, std::function<void(int)> handler) {
  QMessageBox* box = alertWithWindow(
      windowOf(owner), "您是要把打开图片方式默认为Pelora？",
      {localized("使用\"Pelora\""), localized("继续使用系统\"照片\"")},
      [handler](const KyAlertSheet&, int response) {
        if (handler) handler(response);
      });
  box->setInformativeText(QStringLiteral("更改后您的照片将默认用\"Pelora\"打开"));
  const QImage icon = KyImages::imageNamed("set_icon", QSize(64, 64), KyUtils::isDarkMode());
  // Without the image the warning icon set by alertWithWindow stays.
  if (!icon.isNull()) box->setIconPixmap(QPixmap::fromImage(icon));
  return box;
}

std::unique_ptr<AlertWindowController> AlertWindowController::createController() {
  auto c = std::make_unique<AlertWindowController>();
  // The result is dropped; the call is there to have the window made before the controller is
  // handed out.
  c->window();
  return c;
}

void AlertWindowController::loadWindow() {
  auto* w = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  w->setObjectName(QStringLiteral("AlertWindowController"));
  w->resize(360, 120);
  auto* layout = new QVBoxLayout(w);
  auto* label = new QLabel(w);
  // setText finds the label by this name, so the two must change together.
  label->setObjectName(QStringLiteral("text"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
  setWindow(w);
}

void AlertWindowController::windowDidLoad() {
  QWidget* w = window();
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, KyColor::namedColor("WindowBGColor"));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

void AlertWindowController::setText(std::string text) {
  text_ = std::move(text);
  if (auto* label = window()->findChild<QLabel*>(QStringLiteral("text"))) label->setText(QString::fromStdString(text_));
}

// Puts the middle of the window on the middle of the other one: for a frame at x 100 and 800 wide,
// a window 360 wide goes to 100 + 400 - 180 = 320. Without another widget the rectangle is empty
// at 0,0, so the window is centred on that point.
void AlertWindowController::centerOf(const QWidget* other) {
  const QRectF o = other ? platform::Coordinates::frame(other) : QRectF();
  const QRectF own = platform::Coordinates::frame(window());
  platform::Coordinates::setFrame(window(), QRectF(o.x() + o.width() / 2 - own.width() / 2,
                                                   o.y() + o.height() / 2 - own.height() / 2, own.width(),
                                                   own.height()));
}
