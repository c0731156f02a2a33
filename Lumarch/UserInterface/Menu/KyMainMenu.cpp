#include "Lumarch/UserInterface/Menu/KyMainMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace {

struct ItemSpec {
  const char* menu;
  const char* name;
  const char* title;
  int tag;
  QKeySequence shortcut;
  bool checkable = false;
};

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
      {"文件", "showInFinder:", "在文件管理器中显示", kReveal, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
      {"文件", "onShowMetadata:", "显示简介", kOneImageViewerFirst, QKeySequence(Qt::CTRL | Qt::Key_I)},
      {"文件", "closeWindow:", "关闭窗口", 0, QKeySequence(Qt::CTRL | Qt::Key_W)},
      {"编辑", "onCopyMenuClicked:", "拷贝", kCopy, QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"编辑", "selecteAll:", "全选", kSelectAll, QKeySequence(Qt::CTRL | Qt::Key_A)},
      {"编辑", "onDeleteImage:", "移到废纸篓", kDelete, QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
      {"编辑", "onGoodImageClicked:", "标记为好", kGrade, {}},
      {"编辑", "onMediumImageClicked:", "标记为中", kGrade, {}},
      {"编辑", "onPoorImageClicked:", "标记为差", kGrade, {}},
      {"编辑", "onClickResttingMenuItem:", "恢复删除提示", 0, {}},
      {"显示", "onTogglePreview:", "快速查看", kQuickLook, QKeySequence(Qt::Key_Space)},
      {"显示", "onShowPreviousImage:", "上一张", kPreviousImage, QKeySequence(Qt::Key_Left)},
      {"显示", "onShowNextImage:", "下一张", kNextImage, QKeySequence(Qt::Key_Right)},
      {"显示", "onZoomToActualSize:", "实际大小", kActualSize, QKeySequence(Qt::CTRL | Qt::Key_0)},
      {"显示", "onZoomToFitWindow:", "适合窗口", kFitWindow, QKeySequence(Qt::CTRL | Qt::Key_9)},
      {"显示", "onZoomInImage:", "缩小", kZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Minus)},
      {"显示", "onZoomOutImage:", "放大", kZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
      {"显示", "onRotate:", "向左旋转", kRotate, QKeySequence(Qt::CTRL | Qt::Key_L)},
      {"显示", "onRotateToLeft:", "向右旋转", kRotateLeft, QKeySequence(Qt::CTRL | Qt::Key_R)},
      {"显示", "onOreViewManyWindows:", "单窗口看图", KyMenuTag::kOneViewerWindow, {}, true},
      {"显示", "mouseScrollZoomClicked:", "滚轮缩放图片", 0, {}, true},
      {"帮助", "onTechSupport:", "技术支持", 0, {}},
      {"帮助", "showFAQ:", "常见问题", 0, {}},
  };
  return specs;
}

}  // namespace

struct KyMainMenu::Impl {
  StateProvider state;
  std::map<std::string, Handler> handlers;
  std::vector<std::unique_ptr<QMenu>> menus;
  std::map<std::string, QAction*> actions;
  std::map<std::string, int> tags;
  std::vector<QPointer<QMenuBar>> bars;
  std::vector<QPointer<QMenu>> hosted;

  void validate(QMenu* menu) {
    const KyMenuState s = state ? state() : KyMenuState{};
    for (QAction* a : menu->actions()) {
      bool checked = a->isChecked();
      a->setEnabled(KyValidateMenuItem(a->data().toInt(), s, &checked));
      if (a->isCheckable()) a->setChecked(checked);
    }
  }
};

KyMainMenu::KyMainMenu(StateProvider state, std::map<std::string, Handler> handlers) : d_(std::make_unique<Impl>()) {
  d_->state = std::move(state);
  d_->handlers = std::move(handlers);
  std::map<std::string, QMenu*> byTitle;
  for (const ItemSpec& spec : itemSpecs()) {
    auto handler = d_->handlers.find(spec.name);
    if (handler == d_->handlers.end()) continue;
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
    QAction* action = menu->addAction(QString::fromUtf8(spec.title));
    action->setData(spec.tag);
    action->setObjectName(QString::fromUtf8(spec.name));
    action->setCheckable(spec.checkable);
    if (!spec.shortcut.isEmpty()) action->setShortcut(spec.shortcut);
    const int tag = spec.tag;
    Handler run = handler->second;
    QObject::connect(action, &QAction::triggered, action, [this, tag, run] {
      if (!KyValidateMenuItem(tag, d_->state ? d_->state() : KyMenuState{})) return;
      run();
    });
    d_->actions[spec.name] = action;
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

void KyMainMenu::validate() {
  for (const auto& menu : d_->menus) d_->validate(menu.get());
}

void KyMainMenu::setChecked(const std::string& name, bool checked) {
  if (QAction* a = action(name)) a->setChecked(checked);
}
