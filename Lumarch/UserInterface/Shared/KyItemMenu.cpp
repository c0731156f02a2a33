/*
 * Builds the right-click menu for one kind of item and adapts it to what the page reports. The
 * constructor lays the entries out once and stores each tag as its action's data, which is how
 * action() and prepare() find an entry again. The caller hands over the current grade with
 * setGrade, then calls prepare, which settles visibility, then the enabled state through validate,
 * then the share submenu. Clicks leave through the callbacks in actions_, while runFileCommand
 * needs no menu and acts on one file.
 */
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QWidgetAction>

#include "Lumarch/Components/FileSystem/KyDesktopOpenEnvironment.h"
#include "Lumarch/Components/Launch/KyDefaultViewerRole.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"  // KyToggledGrade
#include "Lumarch/UserInterface/Shared/KyFileManagerService.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "platform/system/DesktopApps.h"

namespace T = KyItemMenuTag;

std::string KyCopyCountTitle(long count) { return "复制 " + std::to_string(count) + " \b项"; }
std::string KyCompressCountTitle(long count) { return "压缩 " + std::to_string(count) + " \b项"; }

namespace {
// Menus here draw a control character as a box: the backspace of the count titles is left out when shown.
QString shownTitle(const std::string& title) { return QString::fromStdString(title).remove(QChar(0x08)); }
}  // namespace

KyItemMenu::KyItemMenu(Kind kind, Actions actions, QWidget* parent)
    : kind_(kind), actions_(std::move(actions)), menu_(new QMenu(parent)) {
  menu_->setObjectName(kind == Kind::kImage ? "KyImageItemMenu" : "KyVideoItemMenu");
  // The menu may go with its parent (a page's view) before this object: it is not deleted twice.
  QObject::connect(menu_, &QObject::destroyed, [this] { menu_ = nullptr; });
  // The order here fixes the indices that callers of insert() count on. Separators and the grade
  // row count too: the grade row sits at 5 in the image menu and at 3 in the video menu.
  add("打开", T::kOpen);
  if (kind_ == Kind::kImage) add("用默认应用打开", T::kOpenInDefault);
  add("在文件管理器中显示", T::kShowInFileManager);
  if (kind_ == Kind::kImage) add("显示简介", T::kShowInfo);
  menu_->addSeparator();

  // The grade row: good, medium, poor.
  auto* row = new QWidget(menu_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(28, 2, 8, 2);
  const std::pair<const char*, std::int64_t> grades[] = {{"好", 1000}, {"中", 2000}, {"差", 3000}};
  for (const auto& [title, value] : grades) {
    auto* b = new QPushButton(QString::fromUtf8(title), row);
    b->setCheckable(true);
    b->setFlat(true);
    b->setProperty("grade", qint64(value));
    const std::int64_t v = value;
    QObject::connect(b, &QPushButton::clicked, menu_, [this, v] { pressGrade(v); });
    layout->addWidget(b);
    gradeButtons_.push_back(b);
  }
  auto* gradeAction = new QWidgetAction(menu_);
  // The action owns the row from here on and deletes it, buttons included, when it is destroyed;
  // prepare() relies on this.
  gradeAction->setDefaultWidget(row);
  gradeAction->setData(T::kGrade);
  menu_->addAction(gradeAction);
  menu_->addSeparator();

  if (kind_ == Kind::kImage) {
    add("从此人物中移除", T::kRemoveFromPerson);
    add("移动到其他人物", T::kMoveToPerson);
  }
  // The 1 holds until prepare() writes the real count. insert() copies the text into a QString, so
  // the temporary string may end with this statement.
  add(shownTitle(KyCopyCountTitle(1)).toStdString().c_str(), T::kCopy);
  add(kind_ == Kind::kImage ? "拷贝当天的图片" : "拷贝当天的视频", T::kCopyDays);
  add(shownTitle(KyCompressCountTitle(1)).toStdString().c_str(), T::kCompress);
  if (kind_ == Kind::kImage) add("幻灯片播放", T::kSlideShow);
  add("创建相册", T::kCreateAlbum);
  QAction* share = add("分享", T::kShare);
  share->setMenu(new QMenu(menu_));  // filled at every opening
  menu_->addSeparator();
  add("移到废纸篓", T::kTrash);
  if (kind_ == Kind::kImage) {
    // Starts hidden; prepare() shows it in place of the trash entry for a device file outside the
    // image grids.
    add("从设备中删除", T::kDeviceTrash)->setVisible(false);
  }
}

KyItemMenu::~KyItemMenu() { delete menu_; }

QAction* KyItemMenu::add(const char* title, int tag) {
  return insert(-1, title, tag);
}

QAction* KyItemMenu::insert(int index, const char* title, int tag) {
  // Placed directly: taking an action out of a menu and putting it back would cut its connection to the menu.
  const auto all = menu_->actions();
  auto* a = new QAction(QString::fromUtf8(title), menu_);
  a->setData(tag);
  // With no action to stand before, insertAction appends, so -1 and an index past the end both add
  // at the bottom.
  menu_->insertAction(index >= 0 && index < all.size() ? all.at(index) : nullptr, a);
  // The share entry sends no command of its own: the items of its submenu report through
  // actions_.share instead.
  if (tag != T::kShare) {
    QObject::connect(a, &QAction::triggered, menu_, [this, tag] {
      if (actions_.command) actions_.command(tag);
    });
  }
  return a;
}

void KyItemMenu::runFileCommand(int tag, const std::filesystem::path& file) {
  if (file.empty()) return;
  switch (tag) {
    case T::kOpenInDefault:
      if (!platform::openFileWithDefaultApplication(file)) KyAlert::showCannotOpenFileAlert(QApplication::activeWindow(), file);
      break;
    case T::kShowInFileManager: KyFileManagerService::revealFiles({file}); break;
    case T::kShowInfo: KyFileManagerService::showProperties({file}); break;
    default: break;
  }
}

QAction* KyItemMenu::action(int tag) const {
  // Separators carry no data, and toInt would read that as 0; the isValid test keeps them from
  // matching a tag.
  for (QAction* a : menu_->actions())
    if (a->data().isValid() && a->data().toInt() == tag) return a;
  return nullptr;
}

// Pressing the grade already set clears it: with grade_ at 1000, pressing 1000 gives 0, while
// pressing 3000 gives 3000.
void KyItemMenu::pressGrade(std::int64_t chosen) {
  const std::int64_t next = KyToggledGrade(grade_, chosen);
  grade_ = next;
  // The click has already flipped the pressed button by itself, so every button is set again from
  // the result, which leaves at most one checked.
  for (QPushButton* b : gradeButtons_) b->setChecked(b->property("grade").toLongLong() == next);
  if (actions_.grade) actions_.grade(next);
  menu_->close();  // a grade closes the menu in every case
}

std::optional<std::string> KyItemMenu::defaultApplicationName(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  const auto app = platform::defaultApplicationForFile(file);
  if (!app) return std::nullopt;
  if (app->id == KyDesktopOpenEnvironment::kOwnDesktopId || app->id == KyDefaultViewerRole::kDesktopId)
    return std::nullopt;
  return app->name.empty() ? app->id : app->name;
}

// For videos only kCopyDays can be disabled, so canMoveToTrash and selectedCount have no effect
// there. For images an unanswered canCreateAlbum counts as no, and a tag without a case stays
// enabled.
bool KyItemMenu::validate(Kind kind, int tag, const Context& c) {
  if (kind == Kind::kVideo) return !(tag == T::kCopyDays && !c.canShowDailyImagesCount);
  switch (tag) {
    case T::kRemoveFromPerson:
    case T::kMoveToPerson: return c.cellType != 1 && c.faceClusterState == 4;
    case T::kTrash: return c.canMoveToTrash;
    case T::kShowInfo:
    case T::kOpenInDefault: return c.selectedCount == 1;
    case T::kCopyDays: return c.canShowDailyImagesCount;
    case T::kSlideShow: return c.selectedCount >= 2 && c.canSlidePlay;
    case T::kCreateAlbum: return c.canCreateAlbum.value_or(false);
    case T::kSetCover: return c.cellType != 1 && c.selectedCount == 1;
    default: return true;
  }
}

void KyItemMenu::prepare(const Context& c) {
  auto show = [this](int tag, bool visible) {
    if (QAction* a = action(tag)) a->setVisible(visible);
  };
  for (QPushButton* b : gradeButtons_) b->setChecked(b->property("grade").toLongLong() == grade_);
  if (kind_ == Kind::kImage) {
    if (c.hiddenFigureMenu) {
      show(T::kRemoveFromPerson, false);
      show(T::kMoveToPerson, false);
    }
    if (c.inCollectionView) {
      // Visibility asks offersSlideShow, while validate() asks canSlidePlay: with two items
      // selected and only the first true, the entry shows but is greyed.
      show(T::kSlideShow, c.selectedCount >= 2 && c.offersSlideShow);
    } else {
      show(T::kCopy, false);
      show(T::kCopyDays, false);
      show(T::kCompress, false);
      show(T::kTrash, true);
      if (QAction* grade = action(T::kGrade)) {
        menu_->removeAction(grade);  // for good, in this grid
        gradeButtons_.clear();       // they go with the row
        delete grade;
      }
      show(T::kSlideShow, false);
      // Has to follow the line that shows kTrash, so that one of the two delete entries is left
      // visible and not both.
      if (c.externalDeviceFile) {
        show(T::kDeviceTrash, true);
        show(T::kTrash, false);
      }
    }
    const auto app = defaultApplicationName(c.file);
    show(T::kOpenInDefault, app.has_value());
    if (QAction* a = action(T::kOpenInDefault); a && app)
      a->setText(QStringLiteral("在“%1”中打开").arg(QString::fromStdString(*app)));
  } else if (c.hiddenDeleteMenu) {
    show(T::kTrash, false);
  }
  show(T::kCreateAlbum, c.canCreateAlbum.value_or(false));
  if (c.inCollectionView) {
    if (QAction* a = action(T::kCopy)) a->setText(shownTitle(KyCopyCountTitle(c.selectedCount)));
    if (QAction* a = action(T::kCompress)) a->setText(shownTitle(KyCompressCountTitle(c.selectedCount)));
  }
  // Has to run before the share block: validate() accepts kShare by default, so a later pass would
  // enable it even with no submenu to offer.
  for (QAction* a : menu_->actions())
    if (a->data().isValid()) a->setEnabled(validate(kind_, a->data().toInt(), c));

  // The share submenu for what is shared now: the page's selection, else the item's file.
  lastShareItems_ = c.shareItems;
  if (lastShareItems_.empty() && !c.file.empty()) lastShareItems_.push_back(c.file);
  if (QAction* share = action(T::kShare)) {
    const std::vector<std::string> services = {KySharingService::kComposeEmail, KySharingService::kAirDrop,
                                               KySharingService::kAddToPhotos, KySharingService::kComposeMessage};
    // The callback below keeps its own copy, since it runs after prepare() has returned.
    auto items = lastShareItems_;
    QMenu* sub = KySharingMenu::menuForSharingItems(
        items,
        [this, items](const std::shared_ptr<KySharingService>& service) {
          if (actions_.share) actions_.share(service, items);
          else if (service) service->performWithItems(items);
        },
        services, menu_);
    QMenu* old = share->menu();
    // The new submenu is attached before the old one is deleted, so the action does not point at a
    // destroyed menu. When nothing can be offered, an empty menu takes its place and the entry is
    // disabled.
    share->setMenu(sub ? sub : new QMenu(menu_));
    delete old;
    share->setEnabled(sub != nullptr);
  }
}
