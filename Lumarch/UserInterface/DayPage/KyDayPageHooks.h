#pragma once
// What the page that holds a day page's records lends it, wherever the day page opens (the folder grid's own day
// page, the find page's details page): `install` hands it the trash, confirmation, toolbar state and context menus;
// `release` takes the day's records back when the day page goes. Either may be empty.
#include <functional>
#include <memory>
#include <vector>

class KyImageDayInfoController;
class KyImageItemModel;

struct KyDayPageHooks {
  std::function<void(const std::shared_ptr<KyImageDayInfoController>& page)> install;
  std::function<void(const std::vector<std::shared_ptr<KyImageItemModel>>& records)> release;
};
