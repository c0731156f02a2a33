#pragma once
// The web map view as a library of its own (libhalcyra-webmap.so), opened when a map first opens, so that the
// program starts without the web engine. The view shows a page of the local map server in its own web profile
// (under $XDG_CACHE_HOME/halcyra/webmap, a 100 MB cache, so tiles seen once show offline); an interceptor lets
// through only the map server's token path and the tile origin, whose certificate is checked against the system's
// store and the configured extra anchors. The page's clicks come back through a web channel object that holds the
// view weakly.
//
// Main thread only. Both sides are built with the same compiler and Qt.
#include <functional>
#include <string>
#include <vector>

class QWidget;

class KyWebMapView {
 public:
  using Clicked = std::function<void(const std::vector<std::string>& annotationIDs)>;
  virtual ~KyWebMapView() = default;
  virtual QWidget* view() = 0;
  // Loads `pageURL`; requests outside the `allowedPrefixes` (the server's "http://127.0.0.1:<port>/<token>/" and
  // the tile origin) are blocked.
  virtual void load(const std::string& pageURL, const std::vector<std::string>& allowedPrefixes) = 0;
  // PEM certificates (the service settings' extra trust anchors) trusted for a tile server beside the system's
  // store: a certificate error passes only when the server's chain verifies against them for its host. Empty: none.
  virtual void setTrustAnchorsFile(const std::string& pemFile) = 0;
  // Runs a script in the page; `result` gets its value as text (tests).
  virtual void runJavaScript(const std::string& script, std::function<void(const std::string&)> result) = 0;
  // Requests the interceptor blocked so far (tests).
  virtual std::vector<std::string> blockedRequests() const = 0;
  virtual bool isLoaded() const = 0;
  // Called on this thread each time a page load ends (with whether it succeeded); replaces the previous one.
  virtual void setLoadFinished(std::function<void(bool ok)> finished) = 0;
};

// The module's one entry: a new view under `parent`, its profile in `profileFolder`.
extern "C" KyWebMapView* halcyra_webmap_create(QWidget* parent, const char* profileFolder, KyWebMapView::Clicked* clicked);
using KyWebMapCreate = KyWebMapView* (*)(QWidget*, const char*, KyWebMapView::Clicked*);
