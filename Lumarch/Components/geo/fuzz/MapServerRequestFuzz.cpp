// libFuzzer target over the map page's local server: the input is what a peer on loopback sends, with "@TOKEN@"
// and "@PORT@" replaced by the server's own, so the fuzzer reaches past the checks of the path and the host. Every
// request is answered or the connection closed, and nothing outside the page's folder is ever served. Seeds:
// fuzz/requests.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/geo/KyMapHTTPServer.h"

namespace {

constexpr const char* kSecret = "outside-the-page-folder";

class Delegate : public KyMapHTTPServerDelegate {
 public:
  std::string annotationListJSONData() override { return R"([{"id":"a","lat":1,"lng":2}])"; }
  std::optional<std::string> annotationImageDataForAnnotationID(const std::string& id) override {
    if (id == "a") return std::string("\x89PNG\r\n\x1a\n", 8);
    return std::nullopt;
  }
};

struct Fixture {
  std::filesystem::path folder;
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::unique_ptr<KyMapHTTPServer> server;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "map-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::filesystem::create_directories(folder / "page" / "js");
    std::ofstream(folder / "page" / "index.html") << "<html></html>";
    std::ofstream(folder / "page" / "js" / "map.js") << "var x = 1;";
    std::ofstream(folder / "secret.txt") << kSecret;
    server = std::make_unique<KyMapHTTPServer>(folder / "page");
    server->setDelegate(delegate);
    if (server->startServer()) std::abort();
  }
  ~Fixture() {
    server->stopServer();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture;
    std::atexit([] { delete &fixture(); });
    return made;
  }();
  return *f;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

std::size_t gAccepted = 0;  // requests answered with a success (the replay checks its seeds get past the checks)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  std::string request(reinterpret_cast<const char*>(data), size);
  replaceAll(request, "@TOKEN@", f.server->token());
  replaceAll(request, "@PORT@", std::to_string(f.server->listeningPort()));

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  timeval wait{5, 0};  // a bound for a server that neither answers nor closes: that is a finding
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(f.server->listeningPort());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return 0;
  }
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
    if (reply.size() > (1u << 20)) break;
  }
  ::close(fd);
  if (reply.find(kSecret) != std::string::npos) __builtin_trap();
  if (reply.starts_with("HTTP/1.1 2") || reply.starts_with("HTTP/1.0 2")) ++gAccepted;
  return 0;
}
