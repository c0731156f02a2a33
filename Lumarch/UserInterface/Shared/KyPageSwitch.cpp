/*
 * Maps a sidebar node type to its table entry and makes the page for it. Page folders add
 * factories with registerPage; makePage looks up the entry first, then the factory, and falls back
 * to a plain page with the entry's title. The factory map is shared and guarded by a mutex.
 */
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <mutex>

namespace KyPageSwitch {
namespace {

// Sidebar node types and their pages; see the header.
const Entry kEntries[] = {
    {4, 3, std::nullopt, kTallStrip, false, "设备"},
    {103, 2, std::nullopt, kTallStrip, false, "好"},
    {104, 2, std::nullopt, kTallStrip, false, "中"},
    {105, 2, std::nullopt, kTallStrip, false, "差"},
    {106, 3, 553, kTallStrip, false, "大图"},
    {107, 4, 555, kTallStrip, false, "视频"},
    {108, 1, std::nullopt, kShortStrip, false, "相机"},
    {109, std::nullopt, std::nullopt, kTallStrip, false, "外接磁盘"},
    {110, 5, 557, kShortStrip, false, "人物"},
    {111, 6, 562, kShortStrip, false, "最近删除"},
    {112, 7, 559, kShortStrip, false, "地点"},
    {113, 8, 556, kTallStrip, false, "长视频"},
    {114, 10, 561, kShortStrip, true, "重复图片"},
    {115, 9, 554, kTallStrip, false, "截图"},
    {116, 5, 558, kShortStrip, false, "熟悉的人"},
    {117, 5, 567, kShortStrip, false, "合影"},
    {118, 12, 560, kShortStrip, true, "小美好"},
    {120, 11, std::nullopt, kShortStrip, false, "收藏"},
};

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<int, Factory>& registry() {
  static std::map<int, Factory> r;
  return r;
}

class PlaceholderPage : public Page {
 public:
  PlaceholderPage(const PageContext& context, const char* title) : view_(new QWidget(context.parent)) {
    view_->setObjectName("KyPlaceholderPage");
    auto* layout = new QVBoxLayout(view_);
    auto* label = new QLabel(QString::fromUtf8(title), view_);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
  }
  // The page owns its view, so the view goes with it.
  ~PlaceholderPage() override { delete view_; }
  QWidget* view() override { return view_; }

 private:
  QWidget* view_;
};

}  // namespace

Entry entryFor(int pageType) {
  for (const Entry& e : kEntries)
    if (e.pageType == pageType) return e;
  // An unknown type still gets an entry, which carries the type asked for and otherwise the
  // defaults.
  Entry none;
  none.pageType = pageType;
  return none;
}

void registerPage(int pageType, Factory factory) {
  std::lock_guard<std::mutex> lock(registryMutex());
  // A second registration for the same type replaces the first.
  registry()[pageType] = std::move(factory);
}

std::unique_ptr<Page> makePage(int pageType, const PageContext& context) {
  const Entry entry = entryFor(pageType);
  // An entry without a toolbarKind, such as 109, gets no page, even with a factory registered.
  if (!entry.toolbarKind) return nullptr;
  Factory factory;
  {
    // The factory is copied under the lock and called after it is released, so a factory may
    // itself call registerPage or makePage without blocking on the mutex.
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(pageType);
    if (it != registry().end()) factory = it->second;
  }
  if (factory) {
    // A factory may decline by returning null; the placeholder is then used as if none were
    // registered.
    if (auto page = factory(pageType, context)) return page;
  }
  return std::make_unique<PlaceholderPage>(context, entry.title);
}

}  // namespace KyPageSwitch
