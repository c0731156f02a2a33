#pragma once
// The web page's channel object ("bridge"): the page calls annotationsClicked with the ids of the pins or the
// cluster it was clicked on. It holds only the callback, which holds the map page weakly.
#include <QObject>
#include <QStringList>

#include "Lumarch/UserInterface/Shared/webmap/KyWebMapModule.h"

class KyWebMapBridge : public QObject {
  Q_OBJECT
 public:
  explicit KyWebMapBridge(KyWebMapView::Clicked clicked) : clicked_(std::move(clicked)) {}
  Q_INVOKABLE void annotationsClicked(const QStringList& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) out.push_back(id.toStdString());
    if (clicked_) clicked_(out);
  }

 private:
  KyWebMapView::Clicked clicked_;
};
