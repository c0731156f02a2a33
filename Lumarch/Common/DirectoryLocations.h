#pragma once
// Where the application keeps its data: the per-user folders by search-path code, created on demand, and the one
// rule that lets an unconfined build keep using the folder that a sandboxed build of the same application filled.
// Stateless; safe from any thread. Nothing here throws; failures are a null result (and an error where asked).
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/system/SearchPaths.h"

class DirectoryLocations {
 public:
  // Search-path domains (bits). This desktop has only the user's domain; the others never yield a folder.
  static constexpr unsigned kUserDomainMask = 1;
  static constexpr unsigned kLocalDomainMask = 2;
  static constexpr unsigned kNetworkDomainMask = 4;
  static constexpr unsigned kSystemDomainMask = 8;
  static constexpr unsigned kAllDomainsMask = 0x0ffff;

  static constexpr const char* kErrorDomain = "DirectoryLocationDomain";
  // The folder of a sandboxed build of the application, seen from outside its sandbox (relative to the home folder).
  static constexpr const char* kSandboxSupportFolder = ".var/app/com.orvane.halcyra/data";

  DirectoryLocations() = delete;

  // The folder for `directory` in `domainMask` with `component` appended when not empty, created with its missing
  // parents. On success `error` (when given) is cleared. When creation fails: null and the creation's error. When
  // no folder exists for the code and domain: null and, when `error` is given, the domain kErrorDomain, code 0, the
  // localised description ("No path found for directory in domain." of the bundle's "Errors" table) and the code and
  // mask under "NSSearchPathDirectory" and "NSSearchPathDomainMask".
  static std::optional<std::string> findOrCreateDirectory(platform::SearchPathDirectory directory,
                                                          unsigned domainMask, const std::string& component = {},
                                                          platform::Error* error = nullptr);

  // The folder under which the application keeps its data (callers append the bundle identifier and their own
  // names): the sandboxed build's folder when one exists (see sandboxApplicationSupportDirectory), else the user's
  // application-support folder, created when missing. Decided afresh on every call. Null (with a debug line) when
  // no folder can be found or made.
  static std::optional<std::string> applicationSupportDirectory();

  // The sandboxed build's application-support folder (~/.var/app/com.orvane.halcyra/data, where a confined
  // package of the application keeps its data) when something exists there; null otherwise.
  static std::optional<std::string> sandboxApplicationSupportDirectory();

  // This build never runs confined, so the sandbox branch of applicationSupportDirectory() is never taken.
  static bool isSandboxVersion() { return false; }
};
