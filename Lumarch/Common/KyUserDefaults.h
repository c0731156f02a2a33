#pragma once
// The user-defaults suite "group.com.orvane.lumarch" that the application shares with the face service. Each key
// belongs to the code that writes it: "mouseScrollZoom" (KyUtils), "last-ssdb-rocks-pid" (SSDB supervision),
// "D_AUTHED_URL_DICT" (folder access), "KyPrefFaceClusterState" and "Preference_FaceClusterEnabled" (face client),
// "KyCloseCheckNewVersionKey" and "KyImageToolClickNewVersionButtonTime" (application shell). The crash-report
// service both processes send to is a service setting (KyServiceSettings), not a default.
// Changes reach the shared file at once, so the other process reads them when told to.
namespace platform {
class UserDefaults;
}

class KyUserDefaults {
 public:
  static constexpr const char* kSuiteName = "group.com.orvane.lumarch";

  KyUserDefaults() = delete;

  // The suite object, opened once on first use and kept until exit. Safe from any thread.
  static platform::UserDefaults& standardUserDefaults();
};
