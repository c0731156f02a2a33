#pragma once
// The page switch of the main window: which page each sidebar node type shows, the toolbar's page kind for it,
// the usage event recorded and the height of the toolbar strip (95 with the title row, 42 for pages that draw
// their own header). Pages are made by factories registered per type, so each subsystem's page plugs in without
// the main window knowing its class.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace KyPageSwitch {

inline constexpr int kNoPage = -1;
inline constexpr int kTallStrip = 95;
inline constexpr int kShortStrip = 42;

struct Entry {
  int pageType = kNoPage;
  std::optional<int> toolbarKind;  // none: the type is recorded, no page is made
  std::optional<int> usageKey;
  int stripHeight = kTallStrip;
  bool hidesSizeControl = false;
  const char* title = "";
};

// The entry for a sidebar node type; an unknown type gives an entry without page.
Entry entryFor(int pageType);

// The arguments a page factory gets: the parent view, the tree's selection (e.g. "camera"), and the main toolbar's
// thumbnail-size control for pages that hide or show it as their content changes (empty outside a main window;
// valid while the page lives).
struct PageContext {
  QWidget* parent = nullptr;
  std::map<std::string, std::string> userInfo;
  std::function<void(bool hidden)> setSizeControlHidden;
};

// A page of the main window. Optional operations answer false when the page does not offer them.
class Page {
 public:
  virtual ~Page() = default;
  virtual QWidget* view() = 0;
  virtual bool canSelectAll() const { return false; }
  virtual bool selectAllImages() { return false; }
  virtual bool deleteSelectedImages() { return false; }
  virtual bool showQuickLookView() { return false; }
  virtual bool updateDevice(const std::string& /*camera*/) { return false; }
  virtual void viewDidAppear() {}
};

using Factory = std::function<std::unique_ptr<Page>(int pageType, const PageContext&)>;

// The page registry: subsystems register their page factory once, at start-up, before the main window switches
// to the type. A type without a factory shows a plain placeholder page with the page's title.
void registerPage(int pageType, Factory factory);
std::unique_ptr<Page> makePage(int pageType, const PageContext& context);

}  // namespace KyPageSwitch
