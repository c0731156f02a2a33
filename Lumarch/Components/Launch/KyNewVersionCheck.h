#pragma once
// The new-version check: a plain GET of "<product web site>/newversion", whose JSON reply names the newest
// released version in its member "version" (any JSON value, taken as text). The reply is compared with this
// program's short version and ends in one of four verdicts, delivered on the main queue.
//
// Versions compare by their dot-separated numeric parts (KyAppVersion::compare): 2.10.0 is newer than 2.9.0.
// The check asks only the web site the standard default "KyProductWebSite" names (an https address; anything else
// is refused and counts as no reply). Without that setting (the default) no check is made: nothing leaves the
// machine, and the verdict is kNoReply. The links the user follows to the site use productWebSite().
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class KyNewVersionVerdict {
  kNewer,      // the server names a version newer than ours
  kNotNewer,   // the same or an older one
  kNoVersion,  // a reply that is not JSON, or has no "version" member
  kNoReply,    // no data: a connection error, a refused address or an HTTP failure
};

namespace KyNewVersionCheck {

inline constexpr const char* kWebSiteKey = "KyProductWebSite";
inline constexpr const char* kDefaultWebSite = "https://www.orvane.com";
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// The product web site (the setting, or the default) without a trailing "/", for links the user opens.
std::string productWebSite();
// The configured web site + "/newversion"; empty when "KyProductWebSite" is absent or empty.
std::string endpoint();

// The text of the reply's "version" member: strings as they stand, numbers in their shortest form (4, 4.5),
// true/false as 1/0, null as "<null>", arrays and objects as compact JSON. Nothing for a body that is not a JSON
// object or has no such member.
std::optional<std::string> serverVersion(std::string_view body);

// The verdict for a reply (nothing: no data came) against `localVersion`.
KyNewVersionVerdict verdictFor(const std::optional<std::string>& body, std::string_view localVersion);

// Fetches `url` and answers the body, or nothing on any failure. Runs on a background queue.
using Fetch = std::function<std::optional<std::string>(const std::string& url)>;
// The real transport: the program's HTTP client (https only, no redirects, certificate checked against the system's
// store and the services' trust anchors), 60 s time-out, replies capped at kMaxReplyBytes, 2xx status required.
std::optional<std::string> fetchOverHttps(const std::string& url);

// Runs the check on a global queue; `done` runs on the main queue with the verdict and the body (nothing when no
// data came). `fetch` empty: fetchOverHttps. `localVersion` empty: the main bundle's short version. Without a
// configured endpoint `fetch` is never called and `done` gets kNoReply (still on the main queue, never inside
// this call).
void checkPeloraNewVersion(std::function<void(KyNewVersionVerdict, const std::optional<std::string>& body)> done,
                           Fetch fetch = {}, std::string localVersion = {});

}  // namespace KyNewVersionCheck
