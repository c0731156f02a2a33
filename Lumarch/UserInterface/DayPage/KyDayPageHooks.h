#pragma once
// What the page that holds a day page's records lends it (the folder grid's own day page): `install` hands it the
// trash, confirmation, toolbar state and context menus;
// `release` takes the day's records back when the day page goes. Any may be empty.
#include <functional>
#include <memory>
#include <vector>

class KyImageDayInfoController;
class KyImageItemModel;

struct KyDayPageHooks {
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  std::function<void(const std::shared_ptr<KyImageDayInfoController>& page)> install;
  std::function<void(const Records& records)> release;
  // For other pages over the same records (the find page's details page): the holder's trash, whose list loses
  // what moved (`done` gets the moved records; false, and `done` never called, when the holder is gone: the page
  // trashes by itself), and the toolbar state (whether anything is selected).
  std::function<bool(const Records& records, std::function<void(Records)> done)> trash;
  std::function<void(bool anySelected)> toolbarState;
};
