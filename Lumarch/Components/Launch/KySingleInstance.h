#pragma once
// One running copy per user. The first copy holds a lock file and listens on a Unix socket in an owner-only
// folder ($XDG_RUNTIME_DIR/halcyra, else /tmp/halcyra-<uid>); a later copy finds the lock taken, hands its file
// paths (none: a reopen) to the first over that socket and ends.
//
// Wire format (one connection per hand-over): the 4 bytes "HCY1", then each path followed by one NUL byte; the
// sender then shuts its writing side. A message holds at most kMaxPaths paths of at most kMaxPathBytes bytes each
// and kMaxMessageBytes in all; longer messages are refused whole. The receiver checks that the peer runs under the
// same user (SO_PEERCRED) and answers one byte 'K' once it has taken the message.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KySingleInstance {
 public:
  static constexpr std::size_t kMaxPaths = 4096;
  static constexpr std::size_t kMaxPathBytes = 4096;
  static constexpr std::size_t kMaxMessageBytes = 1 << 20;

  struct Request {
    std::vector<std::string> paths;  // empty: show the application again (reopen)
  };
  // Runs on the listening thread; hand the work to the main thread from there.
  using Handler = std::function<void(Request)>;

  enum class Role {
    Primary,      // this copy holds the lock and listens
    Forwarded,    // another copy runs and took the paths: end this one
    Unavailable,  // the folder is unsafe or the socket failed: run on alone, nothing is shared
  };

  static std::filesystem::path defaultDirectory();

  explicit KySingleInstance(std::filesystem::path directory = defaultDirectory());
  ~KySingleInstance();  // stops listening; the lock goes with the process's descriptor
  KySingleInstance(const KySingleInstance&) = delete;
  KySingleInstance& operator=(const KySingleInstance&) = delete;

  // Set before acquire(): requests that arrive later go to it.
  void setHandler(Handler handler);
  Role acquire(const std::vector<std::string>& pathsToForward);

  // Parses one message (exposed for tests); false for a malformed or oversized one.
  static bool parseMessage(const std::string& bytes, Request& out);
  static std::string encodeMessage(const std::vector<std::string>& paths);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
