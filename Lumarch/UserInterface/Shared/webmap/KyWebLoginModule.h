#pragma once
// The login pages' web view, the web module's second entry point (the module is libhalcyra-webmap.so, opened when a
// map or a login window first opens, so the program starts without the web engine).
//
// The view is made for signing in to an online service and nothing else:
//   - an off-the-record profile (no cookies, cache or storage on disk; nothing outlives the view);
//   - every navigation, main frame or not, is put to the caller's policy first (a redirect included); what the policy
//     refuses is not loaded, and nothing is ever handed to another program (no scheme hand-off);
//   - no new windows or tabs, no downloads, no file URLs; sub-resources over https (and data:/blob:) only;
//   - a certificate error passes only when the server's chain holds a certificate of the configured anchors file.
//
// Main thread only. Both sides are built with the same compiler and Qt.
#include <functional>
#include <string>
#include <vector>

class QWidget;

class KyWebLoginView {
 public:
  // Whether to load a navigation to `url` (the main frame's, or a sub-frame's).
  using Policy = std::function<bool(const std::string& url, bool isMainFrame)>;

  virtual ~KyWebLoginView() = default;
  virtual QWidget* view() = 0;
  virtual void load(const std::string& url) = 0;
  // Stops loading and leaves an empty page.
  virtual void stop() = 0;
  virtual std::string url() const = 0;
  virtual bool isLoaded() const = 0;
  // Called on this thread each time a page load ends (with whether it succeeded); replaces the previous one.
  virtual void setLoadFinished(std::function<void(bool ok)> finished) = 0;
  // Runs a script in the page (tests: following the page's links).
  virtual void runJavaScript(const std::string& script) = 0;
  // What was refused so far (tests): navigations and sub-resources by address, and certificate errors by host.
  virtual std::vector<std::string> refused() const = 0;
};

// A new login view under `parent`. `anchorsFile`: PEM certificates whose holders may present a certificate the
// system does not trust (empty: none). `policy` is copied.
extern "C" KyWebLoginView* halcyra_weblogin_create(QWidget* parent, const char* anchorsFile,
                                                   const KyWebLoginView::Policy* policy);
using KyWebLoginCreate = KyWebLoginView* (*)(QWidget*, const char*, const KyWebLoginView::Policy*);
