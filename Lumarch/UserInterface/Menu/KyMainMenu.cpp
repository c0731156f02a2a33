#include "Lumarch/UserInterface/Menu/KyMainMenu.h"

#include <algorithm>
#include <string_view>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <QWidgetAction>
#include <vector>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Menu/KyLabelMenuView.h"
#include "Lumarch/ui/KySharingMenu.h"

namespace {

enum class Kind { kItem, kGradeRow, kShareMenu };

struct ItemSpec {
  const char* menu;
  const char* name;
  const char* title;
  int tag;
  QKeySequence shortcut;
  bool checkable = false;
  Kind kind = Kind::kItem;
  std::vector<QKeySequence> alternates = {};  // further shortcuts, as the desktop's users expect them beside the first
};

constexpr const char* kGradeHandlers[] = {"onGoodImageClicked:", "onMediumImageClicked:", "onPoorImageClicked:"};

// The menus in their order; Ctrl stands for the command key.
const std::vector<ItemSpec>& itemSpecs() {
  using namespace KyMenuTag;
  static const std::vector<ItemSpec> specs = {
      {"Halcyra", "onAboutApp:", "关于 Halcyra", 0, {}},
      {"Halcyra", "onOpenPreference:", "偏好设置…", 0, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
      {"Halcyra", "makeDefaultClicked:", "设为默认看图应用", 0, {}, true},
      {"Halcyra", "onCheckNewVersion:", "自动检查新版本", 0, {}, true},
      {"Halcyra", "quit:", "退出 Halcyra", 0, QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"文件", "onOpenInPreview:", "用默认应用打开", kOneImageViewerFirst, {}},
      {"文件", "onOpenInPindle:", "用 Pindle 打开", kOneImageViewerFirst, {}},
      {"文件", "onPrintImage:", "打印…", kOneImageViewerFirst, {}},
      {"文件", "showInFinder:", "在文件管理器中显示", kReveal, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
      {"文件", "onShowMetadata:", "显示简介", kOneImageViewerFirst, QKeySequence(Qt::CTRL | Qt::Key_I)},
      {"文件", "closeWindow:", "关闭窗口", 0, QKeySequence(Qt::CTRL | Qt::Key_W)},
      {"编辑", "onCopyMenuClicked:", "拷贝", kCopy, QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"编辑", "selecteAll:", "全选", kSelectAll, QKeySequence(Qt::CTRL | Qt::Key_A)},
      {"编辑", "onDeleteImage:", "移到废纸篓", kDelete, QKeySequence(Qt::CTRL | Qt::Key_Backspace), false, Kind::kItem,
       {QKeySequence(Qt::Key_Delete)}},
      {"编辑", "gradeMenu:", "标记", kGrade, {}, false, Kind::kGradeRow},
      {"编辑", "sharingImage:", "分享", kShare, {}, false, Kind::kShareMenu},
      {"编辑", "onClickResttingMenuItem:", "恢复删除提示", 0, {}},
      {"编辑", "reclusterFaceMenuClicked:", "重新识别人物…", 0, {}},
      {"显示", "onTogglePreview:", "快速查看", kQuickLook, QKeySequence(Qt::Key_Space)},
      {"显示", "onShowPreviousImage:", "上一张", kPreviousImage, QKeySequence(Qt::Key_Left)},
      {"显示", "onShowNextImage:", "下一张", kNextImage, QKeySequence(Qt::Key_Right)},
      {"显示", "onZoomToActualSize:", "实际大小", kActualSize, QKeySequence(Qt::CTRL | Qt::Key_0)},
      {"显示", "onZoomToFitWindow:", "适合窗口", kFitWindow, QKeySequence(Qt::CTRL | Qt::Key_9)},
      {"显示", "onZoomInImage:", "缩小", kZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Minus)},
      // Ctrl with "+", typed as Ctrl+Shift+= or on the keypad, is the same item (the "+" and "=" share a key).
      {"显示", "onZoomOutImage:", "放大", kZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Equal), false, Kind::kItem,
       {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)}},
      {"显示", "onRotate:", "向左旋转", kRotate, QKeySequence(Qt::CTRL | Qt::Key_L)},
      {"显示", "onRotateToLeft:", "向右旋转", kRotateLeft, QKeySequence(Qt::CTRL | Qt::Key_R)},
      {"显示", "toggleFullScreen:", "进入全屏幕", 0, QKeySequence(Qt::Key_F11)},
      {"显示", "onOreViewManyWindows:", "单窗口看图", KyMenuTag::kOneViewerWindow, {}, true},
      {"显示", "onCycleShowImage:", "循环浏览", 0, {}},
      {"显示", "mouseScrollZoomClicked:", "滚轮缩放图片", 0, {}, true},
      {"帮助", "onTechSupport:", "技术支持", 0, {}},
      {"帮助", "showFAQ:", "常见问题", 0, {}},
  };
  return specs;
}

// Qt hands a key that matches a shortcut to its action even while the action could not act (its item would be
// greyed): the key is then lost to the widget with the focus, so the grid's arrows, Space, Return and Delete died
// on the viewer's previous/next items. Asked first (the shortcut override), this gate lets the focus widget have
// every key whose item would not act now, as a disabled menu item does not take its key equivalent.
class ShortcutGate : public QObject {
 public:
  explicit ShortcutGate(std::function<bool(const QKeySequence&)> wouldAct) : wouldAct_(std::move(wouldAct)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == 0 || key->key() == Qt::Key_unknown) return false;
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    if (wouldAct_(pressed)) return false;  // the shortcut acts
    event->accept();  // the focus widget gets the key press (or nobody, as with no shortcut at all)
    return true;
  }

 private:
  std::function<bool(const QKeySequence&)> wouldAct_;
};

}  // namespace

struct KyMainMenu::Impl : KyLabelMenuViewDelegate {
  StateProvider state;
  std::map<std::string, Handler> handlers;
  SelectionProvider selection;
  KyLabelMenuView* labelMenuView = nullptr;  // owned by its widget action
  QAction* gradeAction = nullptr;
  QAction* shareAction = nullptr;
  QAction* fullScreenAction = nullptr;  // its title says which way it goes
  bool shareMenuBuilt = false;
  std::vector<std::unique_ptr<QMenu>> menus;
  std::map<std::string, QAction*> actions;
  std::map<std::string, int> tags;
  std::vector<QPointer<QMenuBar>> bars;
  std::vector<QPointer<QMenu>> hosted;
  std::unique_ptr<ShortcutGate> gate;

  // For a pressed key: true when it is no item's shortcut (other shortcuts keep it), or when an item with that
  // shortcut is shown, enabled and would act now.
  bool shortcutWouldAct(const QKeySequence& pressed) const {
    bool ours = false;
    const KyMenuState s = currentState();
    for (const auto& [name, action] : actions) {
      if (!action->shortcuts().contains(pressed)) continue;
      ours = true;
      if (action->isVisible() && action->isEnabled() && KyValidateMenuItem(action->data().toInt(), s)) return true;
    }
    return !ours;
  }

  void validate(QMenu* menu) {
    const KyMenuState s = state ? state() : KyMenuState{};
    for (QAction* a : menu->actions()) {
      bool checked = a->isChecked();
      a->setEnabled(KyValidateMenuItem(a->data().toInt(), s, &checked));
      if (a->isCheckable()) a->setChecked(checked);
    }
    if (fullScreenAction && fullScreenAction->parent() == menu)
      fullScreenAction->setText(s.keyWindowFullScreen ? QStringLiteral("退出全屏幕") : QStringLiteral("进入全屏幕"));
    // The grade row's own state goes over its tag's (always enabled).
    if (gradeAction && gradeAction->parent() == menu) updateGradeRow();
  }

  KyMenuState currentState() const { return state ? state() : KyMenuState{}; }
  std::vector<std::shared_ptr<KyImageItemModel>> selected() const {
    return selection ? selection() : std::vector<std::shared_ptr<KyImageItemModel>>{};
  }

  // As the menu holding the grade row opens: the row shows the first selected record and is enabled only for an
  // image or video of this computer (device files keep their grade; "more" tiles have none).
  void updateGradeRow() {
    const auto models = selected();
    const auto first = models.empty() ? nullptr : models.front();
    labelMenuView->setItemModel(first);
    const bool gradable = first && first->nodeType() != KyImageItemModel::kNodeTypePlaceholder &&
                          !first->isExternalDeviceFile();
    gradeAction->setEnabled(gradable);
  }

  void runGrade(const char* name) {
    if (!KyValidateMenuItem(KyMenuTag::kGrade, currentState())) return;
    if (auto it = handlers.find(name); it != handlers.end() && it->second) it->second();
    // Whatever the grade did, the menu closes.
    for (const auto& menu : menus)
      if (menu->isVisible()) menu->hide();
  }
  void onGoodImageClicked(KyLabelMenuView&) override { runGrade(kGradeHandlers[0]); }
  void onMediumImageClicked(KyLabelMenuView&) override { runGrade(kGradeHandlers[1]); }
  void onPoorImageClicked(KyLabelMenuView&) override { runGrade(kGradeHandlers[2]); }

  // Built once, on the first opening; not rebuilt when the services change later.
  void buildShareMenu(QMenu* parent) {
    if (shareMenuBuilt) return;
    shareMenuBuilt = true;
    QMenu* built = KySharingMenu::menuForSharingImages(
        [this](const std::shared_ptr<KySharingService>& service) { sharingImage(service); },
        KySharingService::imageServiceNames(), parent);
    if (built) shareAction->setMenu(built);
  }

  // The files of the whole selection, items without a file skipped, handed to the chosen service.
  void sharingImage(const std::shared_ptr<KySharingService>& service) {
    KyLogVerbose("sharingImage:");
    if (!service || !KyValidateMenuItem(KyMenuTag::kShare, currentState())) return;
    std::vector<std::filesystem::path> files;
    for (const auto& model : selected()) {
      if (!model) continue;
      auto path = model->filePath();
      if (!path.empty()) files.push_back(std::move(path));
    }
    if (!files.empty()) service->performWithItems(files);
  }
};

KyMainMenu::KyMainMenu(StateProvider state, std::map<std::string, Handler> handlers, SelectionProvider selection)
    : d_(std::make_unique<Impl>()) {
  d_->state = std::move(state);
  d_->handlers = std::move(handlers);
  d_->selection = std::move(selection);
  d_->gate = std::make_unique<ShortcutGate>([impl = d_.get()](const QKeySequence& k) { return impl->shortcutWouldAct(k); });
  if (qApp) qApp->installEventFilter(d_->gate.get());
  std::map<std::string, QMenu*> byTitle;
  for (const ItemSpec& spec : itemSpecs()) {
    auto handler = d_->handlers.find(spec.name);
    bool wanted = handler != d_->handlers.end();
    if (spec.kind == Kind::kGradeRow)
      wanted = std::all_of(std::begin(kGradeHandlers), std::end(kGradeHandlers),
                           [this](const char* name) { return d_->handlers.count(name) != 0; });
    if (spec.kind == Kind::kShareMenu) wanted = static_cast<bool>(d_->selection);
    if (!wanted) continue;
    QMenu*& menu = byTitle[spec.menu];
    if (!menu) {
      d_->menus.push_back(std::make_unique<QMenu>(QString::fromUtf8(spec.menu)));
      menu = d_->menus.back().get();
      QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { d_->validate(menu); });
      // Closed menus keep their items enabled: the shortcut path validates for itself.
      QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction* a : menu->actions()) a->setEnabled(true);
      });
    }
    if (spec.kind == Kind::kGradeRow) {
      auto* row = new QWidgetAction(menu);
      d_->labelMenuView = new KyLabelMenuView;
      d_->labelMenuView->setDelegate(d_.get());
      // The keys 1, 2 and 3 act on the selection of the moment, whether or not the menu was ever opened.
      d_->labelMenuView->setBeforeKey([impl = d_.get()] { impl->updateGradeRow(); });
      row->setDefaultWidget(d_->labelMenuView);
      row->setData(spec.tag);
      row->setObjectName(QString::fromUtf8(spec.name));
      menu->addAction(row);
      d_->gradeAction = row;
      d_->actions[spec.name] = row;
      continue;
    }
    if (spec.kind == Kind::kShareMenu) {
      QAction* share = menu->addAction(QString::fromUtf8(spec.title));
      share->setData(spec.tag);
      share->setObjectName(QString::fromUtf8(spec.name));
      share->setMenu(new QMenu(QString::fromUtf8(spec.title), menu));  // stays empty when nothing shares images
      d_->shareAction = share;
      QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { d_->buildShareMenu(menu); });
      d_->actions[spec.name] = share;
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(spec.title));
    action->setData(spec.tag);
    action->setObjectName(QString::fromUtf8(spec.name));
    action->setCheckable(spec.checkable);
    if (!spec.shortcut.isEmpty()) {
      QList<QKeySequence> keys = {spec.shortcut};
      for (const QKeySequence& k : spec.alternates) keys.append(k);
      action->setShortcuts(keys);
    }
    const int tag = spec.tag;
    Handler run = handler->second;
    QObject::connect(action, &QAction::triggered, action, [this, tag, run] {
      if (!KyValidateMenuItem(tag, d_->state ? d_->state() : KyMenuState{})) return;
      run();
    });
    // Quitting and closing the key window work from every window of the program (the upload manager, the login
    // windows), not only from the main window whose menu bar holds the items.
    if (std::string_view(spec.name) == "quit:" || std::string_view(spec.name) == "closeWindow:")
      action->setShortcutContext(Qt::ApplicationShortcut);
    d_->actions[spec.name] = action;
    if (std::string_view(spec.name) == "toggleFullScreen:") d_->fullScreenAction = action;
  }
}

KyMainMenu::~KyMainMenu() = default;

QMenuBar* KyMainMenu::attachTo(QWidget* window) {
  auto* bar = new QMenuBar(window);
  bar->setNativeMenuBar(false);
  for (const auto& menu : d_->menus) bar->addMenu(menu.get());
  for (const auto& menu : d_->hosted)
    if (menu) bar->addMenu(menu.data());
  d_->bars.emplace_back(bar);
  return bar;
}

void KyMainMenu::hostMenu(QMenu* menu) {
  if (!menu) return;
  for (const auto& hosted : d_->hosted)
    if (hosted == menu) return;
  d_->hosted.emplace_back(menu);
  for (const auto& bar : d_->bars)
    if (bar) bar->addMenu(menu);
}

void KyMainMenu::unhostMenu(QMenu* menu) {
  std::erase_if(d_->hosted, [menu](const QPointer<QMenu>& m) { return !m || m == menu; });
  for (const auto& bar : d_->bars)
    if (bar && menu) bar->removeAction(menu->menuAction());
}

QAction* KyMainMenu::action(const std::string& name) const {
  auto it = d_->actions.find(name);
  return it == d_->actions.end() ? nullptr : it->second;
}

KyLabelMenuView* KyMainMenu::labelMenuView() const { return d_->labelMenuView; }

void KyMainMenu::validate() {
  for (const auto& menu : d_->menus) d_->validate(menu.get());
}

void KyMainMenu::setChecked(const std::string& name, bool checked) {
  if (QAction* a = action(name)) a->setChecked(checked);
}
