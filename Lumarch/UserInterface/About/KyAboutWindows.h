#pragma once
// The windows that tell the user about the program: the about window (icon, version with the new-version check's
// verdict, copyright, a link to the product web site), the technology-credits window of the vision lab, and the
// preferences window. The application delegate keeps them: a new about or credits controller on every menu choice,
// one preferences controller made on first use. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Launch/KyNewVersionCheck.h"
#include "platform/ui/ViewController.h"

class QLabel;

// The version label's text for a verdict (nothing: the check has not answered yet).
std::string KyAboutVersionText(std::optional<KyNewVersionVerdict> verdict, const std::string& shortVersion,
                               const std::string& buildVersion);

class KyLumarchAboutController : public platform::WindowController {
 public:
  // `check` empty: the real new-version check. Tests hand in their own.
  using Check = std::function<void(std::function<void(KyNewVersionVerdict)>)>;
  explicit KyLumarchAboutController(Check check = {});
  ~KyLumarchAboutController() override;

  QLabel* appIcon() const { return appIcon_; }
  QLabel* appVersionLabel() const { return appVersionLabel_; }
  QLabel* appCopyRightLabel() const { return appCopyRightLabel_; }
  QLabel* appWebsiteLabel() const { return appWebsiteLabel_; }

  void checkPeloraNewVersion();
  void themeChanged(bool dark);

 protected:
  void loadWindow() override;
  void windowDidLoad() override;

 private:
  Check check_;
  QLabel* appIcon_ = nullptr;
  QLabel* appVersionLabel_ = nullptr;
  QLabel* appCopyRightLabel_ = nullptr;
  QLabel* appWebsiteLabel_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // a late reply finds the controller gone
};

class KyTechSupportViewController : public platform::WindowController {
 public:
  static constexpr const char* kLabWebSiteKey = "KyVisionLabWebSite";
  static constexpr const char* kDefaultLabWebSite = "https://ai.orvane.com";

  KyTechSupportViewController();
  ~KyTechSupportViewController() override;

  QLabel* appIcon() const { return appIcon_; }
  QLabel* techIntroduce() const { return techIntroduce_; }
  void themeChanged(bool dark);
  // Opens the vision lab's web site in the default browser (an https address only).
  void onSupport();
  static std::string labWebSite();

 protected:
  void loadWindow() override;
  void windowDidLoad() override;

 private:
  QLabel* appIcon_ = nullptr;
  QLabel* techIntroduce_ = nullptr;
};

// The preferences window: switches bound to the program's own preference keys in the standard user defaults.
class KyPreferenceWindowController : public platform::WindowController {
 public:
  struct Binding {
    const char* title;
    const char* key;
  };
  static const std::vector<Binding>& bindings();

  KyPreferenceWindowController();
  ~KyPreferenceWindowController() override;

 protected:
  void loadWindow() override;
};
