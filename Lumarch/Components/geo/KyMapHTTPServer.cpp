#include "Lumarch/Components/geo/KyMapHTTPServer.h"

#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/geo/KyMapHTTPTransport.h"
#include "platform/system/Bundle.h"
#include "platform/system/ProgramModule.h"

namespace {

constexpr std::size_t kMaxFileBytes = 16u << 20;

std::string randomToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) t += hex[b >> 4], t += hex[b & 15];
  return t;
}

std::string contentType(const std::filesystem::path& p) {
  const auto ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

}  // namespace

KyMapHTTPServer::KyMapHTTPServer(std::filesystem::path root) : root_(std::move(root)), token_(randomToken()) {
  if (root_.empty()) root_ = platform::Bundle::main().resourcePath() / "page.bundle";
}

KyMapHTTPServer::~KyMapHTTPServer() { stopServer(); }

void KyMapHTTPServer::setDelegate(std::weak_ptr<KyMapHTTPServerDelegate> delegate) {
  std::lock_guard lock(mu_);
  delegate_ = std::move(delegate);
}

std::optional<std::string> KyMapHTTPServer::annotationIDFromURL(const std::string& target) {
  const auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::size_t pos = q + 1;
  while (pos <= target.size()) {
    const auto end = std::min(target.find('&', pos), target.size());
    const std::string item = target.substr(pos, end - pos);
    const auto eq = item.find('=');
    if (item.substr(0, eq) == "annotationID") return eq == std::string::npos ? std::string() : percentDecode(item.substr(eq + 1));
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<platform::Error> KyMapHTTPServer::startServer() {
  if (server_) return std::nullopt;
  if (token_.size() != 32) return platform::Error("KyMapHTTPServer", 1, "no random token");
  std::string why;
  const auto create = platform::programModuleEntry<KyMapHTTPTransportCreate>("map server", kKyMapHTTPModuleFile,
                                                                            kKyMapHTTPCreateSymbol, &why);
  if (!create) {
    KyLogError("the map page's server cannot start: %s", why.c_str());
    return platform::Error("KyMapHTTPServer", 3, "the map server module is missing: " + why);
  }
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(root_, ec);
  const std::string prefix = "/" + token_ + "/";

  const auto handle = [this, root, prefix](const KyMapHTTPRequest& req) -> KyMapHTTPAnswer {
    std::uint16_t port;
    std::weak_ptr<KyMapHTTPServerDelegate> weak;
    {
      std::lock_guard lock(mu_);
      port = port_;
      weak = delegate_;
    }
    // A page loaded from another name (a rebound DNS name, "localhost") is not ours.
    if (req.host != "127.0.0.1:" + std::to_string(port)) return {403, {}, {}};
    if (req.path.rfind(prefix, 0) != 0) return {404, {}, {}};
    const std::string rest = req.path.substr(prefix.size());
    if (rest.find("list") != std::string::npos) {
      const auto d = weak.lock();
      const bool pins = req.form == "pins";
      return {200, d ? (pins ? d->pinListJSONData() : d->annotationListJSONData()) : std::string(), "application/json"};
    }
    if (rest.find("thumbnail") != std::string::npos) {
      const auto d = weak.lock();
      std::optional<std::string> png;
      if (d) {
        if (const auto id = annotationIDFromURL(req.target)) png = d->annotationImageDataForAnnotationID(*id);
      }
      // An id nobody knows (or a picture that could not be made) is no picture: an empty body would be an image
      // the page tries to show.
      if (!png || png->empty()) return {404, {}, {}};
      return {200, std::move(*png), "image/png"};
    }
    // A file of the page: decoded by the library already; it must stay inside the root after links resolve.
    std::error_code fec;
    const auto file = std::filesystem::weakly_canonical(root / rest, fec);
    const auto rel = file.lexically_relative(root);
    if (fec || rest.empty() || rel.empty() || *rel.begin() == ".." || !std::filesystem::is_regular_file(file, fec))
      return {404, {}, {}};
    const auto size = std::filesystem::file_size(file, fec);
    if (fec || size > kMaxFileBytes) return {404, {}, {}};
    std::ifstream in(file, std::ios::binary);
    std::string body(size, '\0');
    in.read(body.data(), static_cast<std::streamsize>(size));
    return {200, std::move(body), contentType(file)};
  };
  std::unique_ptr<KyMapHTTPTransport> server(create(handle));
  const int port = server->bindLoopback();
  if (port <= 0) return platform::Error("KyMapHTTPServer", 2, "cannot listen on the loopback interface");
  {
    std::lock_guard lock(mu_);
    port_ = static_cast<std::uint16_t>(port);
  }
  auto* raw = server.get();
  server_ = std::move(server);
  thread_ = std::thread([raw] { raw->listen(); });
  // The socket is bound and listening already: connections queue until the thread accepts them.
  return std::nullopt;
}

void KyMapHTTPServer::stopServer() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  std::lock_guard lock(mu_);
  port_ = 0;
}

bool KyMapHTTPServer::isRunning() const { return server_ && server_->isRunning(); }

std::uint16_t KyMapHTTPServer::listeningPort() const {
  std::lock_guard lock(mu_);
  return port_;
}

std::string KyMapHTTPServer::urlForPath(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(listeningPort()) + "/" + token_ + "/" + path;
}
