#include "tools/fakecloud/FakeCloud.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

#include "Lumarch/Common/KyGreatCircle.h"
#include "Lumarch/Common/KyTea.h"
#include "platform/system/Digest.h"
#include "platform/system/ZipWriter.h"

namespace fakecloud {

namespace {

constexpr const char* kIndexPrefix = "/stdl/pelora/resource_index/";
constexpr const char* kItemPrefix = "/stdl/pelora/items/";
constexpr const char* kTilePrefix = "/maptiles/";
constexpr const char* kUploadQuery[][2] = {{"pf", "nimbo"}, {"appid", "nimbo"}, {"openkey", "nimbo"}, {"l5", "tj"}};

TestReply reply(int status, std::string contentType, std::string body) {
  TestReply r;
  r.status = status;
  r.contentType = std::move(contentType);
  r.body = std::move(body);
  return r;
}
TestReply json(std::string body) { return reply(200, "application/json", std::move(body)); }
TestReply redirect(std::string location) {
  TestReply r;
  r.kind = TestReply::Kind::kRedirect;
  r.location = std::move(location);
  return r;
}

std::string param(const TestRequest& r, const std::string& key) {
  const auto it = r.params.find(key);
  return it == r.params.end() ? std::string() : it->second;
}

std::string escapeHtml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string encodeURIComponent(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
         "</title><style>body{font-family:sans-serif;margin:3em;max-width:40em}a.approve{display:inline-block;"
         "padding:.6em 1.4em;background:#2a7;color:#fff;border-radius:4px;text-decoration:none}</style></head><body>"
         "<h1>" + escapeHtml(title) + "</h1>" + body + "</body></html>";
}

TestReply errorPage(int status, const std::string& why) {
  return reply(status, "text/html; charset=utf-8", page("fakecloud: refused", "<p>" + escapeHtml(why) + "</p>"));
}

// Compact JSON from (key, value) pairs whose values are already JSON.
std::string object(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (const auto& [k, v] : members) out += (out.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
  return out + "}";
}
std::string str(const std::string& s) {
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  return b.GetString();
}

// An 8-bit RGBA picture (`rgba`: width * height * 4 bytes, rows top down) as a PNG file.
std::string png(int width, int height, const std::string& rgba) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + 4 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(rgba, static_cast<std::size_t>(y) * 4 * width, 4 * static_cast<std::size_t>(width));
  }
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zlen, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(zlen);
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string td = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + td +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()),
                                                 static_cast<uInt>(td.size()))));
  };
  const std::string ihdr = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                           std::string{8, 6, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

// A small round avatar as a PNG, in a colour of `n`.
std::string avatarPng(unsigned n) {
  constexpr int side = 64;
  const unsigned char colours[][3] = {{0x2a, 0x9d, 0x8f}, {0xe7, 0x6f, 0x51}, {0x26, 0x46, 0x53}, {0xe9, 0xc4, 0x6a}};
  const auto* c = colours[n % 4];
  std::string rgba;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int dx = 2 * x - side + 1, dy = 2 * y - side + 1;
      const bool in = dx * dx + dy * dy <= side * side;
      rgba += static_cast<char>(c[0]);
      rgba += static_cast<char>(c[1]);
      rgba += static_cast<char>(c[2]);
      rgba += static_cast<char>(in ? 0xFF : 0);
    }
  }
  return png(side, side, rgba);
}

// A 256-pixel map tile: a plain colour of its kind, a line along its top and left edges (so the grid shows), and
// "z/x/y" in a small block font in its top-left corner.
std::string tilePng(bool satellite, unsigned z, unsigned x, unsigned y) {
  constexpr int side = 256, scale = 4, margin = 10;
  // 3 x 5 glyphs, one row a number: bit 2 is the left column.
  static const unsigned char glyphs[11][5] = {
      {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
      {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {1, 1, 2, 4, 4}};  // 0-9, '/'
  const unsigned char fill[3] = {static_cast<unsigned char>(satellite ? 0x3d : 0xf2),
                                 static_cast<unsigned char>(satellite ? 0x5a : 0xef),
                                 static_cast<unsigned char>(satellite ? 0x3a : 0xe9)};
  const unsigned char line[3] = {static_cast<unsigned char>(satellite ? 0x9c : 0xb0),
                                 static_cast<unsigned char>(satellite ? 0xb8 : 0xa8),
                                 static_cast<unsigned char>(satellite ? 0x8a : 0x9c)};
  const unsigned char ink[3] = {static_cast<unsigned char>(satellite ? 0xff : 0x33),
                                static_cast<unsigned char>(satellite ? 0xff : 0x33),
                                static_cast<unsigned char>(satellite ? 0xff : 0x66)};
  std::string rgba(static_cast<std::size_t>(side) * side * 4, '\0');
  auto put = [&](int px, int py, const unsigned char* c) {
    if (px < 0 || py < 0 || px >= side || py >= side) return;
    auto* p = &rgba[(static_cast<std::size_t>(py) * side + px) * 4];
    p[0] = static_cast<char>(c[0]), p[1] = static_cast<char>(c[1]), p[2] = static_cast<char>(c[2]);
    p[3] = static_cast<char>(0xFF);
  };
  for (int py = 0; py < side; ++py)
    for (int px = 0; px < side; ++px) put(px, py, px < 2 || py < 2 ? line : fill);
  const std::string text = std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  int left = margin;
  for (const char ch : text) {
    const auto& g = glyphs[ch == '/' ? 10 : ch - '0'];
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (g[row] & (4 >> col))
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) put(left + col * scale + dx, margin + row * scale + dy, ink);
    left += 4 * scale;
  }
  return png(side, side, rgba);
}

// A decimal number of at most `maxDigits` digits and nothing else.
std::optional<unsigned> decimal(const std::string& s, std::size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  unsigned v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// The places the fake's geocoder knows, with the fields of the service's reply.
struct Place {
  double latitude, longitude;
  const char* address;
  const char* nation;
  const char* nationCode;
  const char* province;  // China: province and city; elsewhere the first administrative level and the locality
  const char* city;
  const char* district;
  const char* adcode;
  const char* cityCode;
};
constexpr Place kPlaces[] = {
    {39.9042, 116.4074, "北京市东城区", "中国", "156", "北京市", "北京市", "东城区", "110101", "156110000"},
    {31.2304, 121.4737, "上海市黄浦区", "中国", "156", "上海市", "上海市", "黄浦区", "310101", "156310000"},
    {48.8566, 2.3522, "法国法兰西岛大区巴黎", "法国", "250", "法兰西岛大区", "巴黎", "", "", ""},
};
// A position farther than this from every place has no answer.
constexpr double kPlaceReachKm = 100;


// "lat,lon" as the geocoder sends it: two finite numbers in range, nothing else.
std::optional<std::pair<double, double>> position(const std::string& s) {
  const auto comma = s.find(',');
  if (comma == std::string::npos || s.size() > 64) return std::nullopt;
  auto number = [](const std::string& t) -> std::optional<double> {
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  const auto lat = number(s.substr(0, comma)), lon = number(s.substr(comma + 1));
  if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
  return std::make_pair(*lat, *lon);
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string encipher(const std::string& text, const std::string& key) {
  if (key.size() != 16) return {};
  const auto n = static_cast<std::int32_t>(text.size());
  std::string out(static_cast<std::size_t>(KyTeaCipherLength(n)), '\0');
  const auto len = KyTeaEncryptBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), n,
                                      reinterpret_cast<const std::uint8_t*>(key.data()),
                                      reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::int32_t>(out.size()));
  if (len < 0) return {};
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace

struct FakeCloud::Route {
  const char* method;
  const char* path;  // exact, or a prefix when it ends in '/'
  TestReply (FakeCloud::*handler)(const TestRequest&);
};

const std::vector<FakeCloud::Route>& FakeCloud::routes() {
  static const std::vector<Route> table{
      {"GET", "/", &FakeCloud::home},
      // The messaging service: login page, approval, OpenID and user info (also its token renewal).
      {"GET", "/oauth2.0/show", &FakeCloud::wkShow},
      {"GET", "/oauth2.0/approve", &FakeCloud::wkApprove},
      {"GET", "/oauth2.0/me", &FakeCloud::wkMe},
      {"GET", "/user/get_user_info", &FakeCloud::wkUserInfo},
      // The chat service: QR-code login page, approval, tokens, user info and renewal.
      {"GET", "/connect/qrconnect", &FakeCloud::tilloShow},
      {"GET", "/connect/approve", &FakeCloud::tilloApprove},
      {"GET", "/sns/oauth2/access_token", &FakeCloud::tilloToken},
      {"GET", "/sns/userinfo", &FakeCloud::tilloUserInfo},
      {"GET", "/sns/oauth2/refresh_token", &FakeCloud::tilloRefresh},
      {"GET", "/avatar/", &FakeCloud::avatar},
      // Usage reports (production and test paths).
      {"POST", "/kyweb/report", &FakeCloud::report},
      {"POST", "/mastertest/report", &FakeCloud::report},
      // Downloaded resources.
      {"GET", kIndexPrefix, &FakeCloud::resourceIndex},
      {"GET", kItemPrefix, &FakeCloud::resourceItem},
      // Album upload and the album pages of both account kinds.
      {"POST", "/nimbo/upload", &FakeCloud::upload},
      {"GET", "/mini/nm/thirdparty", &FakeCloud::albumPage},
      {"GET", "/nimbo/photo/v7/js/module/pelora/thirdparty", &FakeCloud::albumPage},
      // The map service (reverse geocoding, IP location) and the map page's tiles.
      {"GET", "/ws/geocoder/v1/", &FakeCloud::reverseGeocode},
      {"GET", "/ws/location/v1/ip", &FakeCloud::ipLocation},
      {"GET", kTilePrefix, &FakeCloud::tile},
  };
  return table;
}

FakeCloud::FakeCloud(Options options, std::string host, const std::filesystem::path& scratch)
    : options_(std::move(options)), host_(std::move(host)) {
  // The style pack: the folder under one top folder, as packs are published.
  if (!options_.packFolder.empty()) {
    const auto zip = scratch / "slidestorystyle.zip";
    auto writer = platform::ZipWriter::create(zip);
    if (writer && writer->addFolder(options_.packFolder, "slidestorystyle") && writer->close()) {
      items_.push_back({3, "slidestorystyle", readAll(zip)});
    } else {
      std::fprintf(stderr, "fakecloud: cannot pack %s\n", options_.packFolder.c_str());
    }
  }
  // An enciphered text item (enciphered once: the padding is random, and the digest must stay the same).
  items_.push_back({0, "welcome", encipher("fakecloud 欢迎你：这段文字是加密下发的。\n", options_.resourceCipherKey), true});
}

TestReply FakeCloud::handle(const TestRequest& request) {
  for (const auto& route : routes()) {
    if (request.method != route.method) continue;
    const std::string path = route.path;
    const bool prefix = path.size() > 1 && path.back() == '/';
    if (prefix ? request.path.rfind(path, 0) == 0 : request.path == path) return (this->*route.handler)(request);
  }
  return errorPage(404, "no such page: " + request.method + " " + request.path);
}

std::vector<std::pair<std::string, std::string>> FakeCloud::servicesConf(const std::string& trustAnchorsFile) const {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const char* key : {"wkOAuthHost", "wkApiHost", "tilloOAuthHost", "tilloApiHost", "reportHost", "resourceHost",
                          "uploadHost", "albumPageHost", "albumStaticHost"})
    lines.emplace_back(key, host_);
  lines.emplace_back("loginWkAppID", options_.wkAppID);
  lines.emplace_back("loginTilloAppID", options_.tilloAppID);
  lines.emplace_back("loginTilloAppSecret", options_.tilloAppSecret);
  lines.emplace_back("loginSiteHost", options_.siteHost);
  lines.emplace_back("uploadTilloAppID", options_.uploadTilloAppID);
  lines.emplace_back("resourceCipherKey", options_.resourceCipherKey);
  lines.emplace_back("mapServiceBaseURL", "https://" + host_ + "/");
  lines.emplace_back("mapServiceKey", options_.mapServiceKey);
  lines.emplace_back("mapTileTemplate", "https://" + host_ + kTilePrefix + "road/{z}/{x}/{y}.png");
  lines.emplace_back("mapSatelliteTileTemplate", "https://" + host_ + kTilePrefix + "satellite/{z}/{x}/{y}.png");
  lines.emplace_back("mapTileAttribution", "fakecloud 生成的测试瓦片");
  lines.emplace_back("trustAnchorsFile", trustAnchorsFile);
  return lines;
}

std::size_t FakeCloud::reportedEvents() const {
  std::lock_guard<std::mutex> lock(mu_);
  return reportedEvents_;
}

std::size_t FakeCloud::uploadedFiles() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uploadedFiles_;
}

std::string FakeCloud::issue(const std::string& prefix) {
  static std::mt19937_64 random{std::random_device{}()};
  char tail[24];
  std::snprintf(tail, sizeof tail, "%04llX%08llX", static_cast<unsigned long long>(++counter_),
                static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
  return prefix + tail;
}

TestReply FakeCloud::home(const TestRequest&) {
  std::string list = "<ul>";
  for (const auto& route : routes()) list += "<li>" + std::string(route.method) + " " + route.path + "</li>";
  return reply(200, "text/html; charset=utf-8", page("fakecloud", list + "</ul>"));
}

// --- The messaging service ---

TestReply FakeCloud::wkShow(const TestRequest& r) {
  const auto redirectURI = "http://" + options_.siteHost + "/wklogin";
  if (param(r, "client_id") != options_.wkAppID) return errorPage(400, "unknown client_id");
  if (param(r, "response_type") != "token") return errorPage(400, "response_type must be token");
  if (param(r, "redirect_uri") != redirectURI) return errorPage(400, "redirect_uri must be " + redirectURI);
  const auto approve = "/oauth2.0/approve?client_id=" + encodeURIComponent(options_.wkAppID) +
                       "&redirect_uri=" + encodeURIComponent(redirectURI);
  return reply(200, "text/html; charset=utf-8",
               page("登录（测试服务）", "<p>应用 " + escapeHtml(options_.wkAppID) + " 请求使用你的账号登录。</p>"
                                    "<p><a class=\"approve\" id=\"approve\" href=\"" + escapeHtml(approve) +
                                    "\">approve</a></p><p><a class=\"approve\" id=\"approve2\" href=\"" +
                                    escapeHtml(approve + "&account=2") + "\">approve as another account</a></p>"));
}

// The account an approval logs in: the same one every time ("1"), unless the page's second link asks for another,
// so that logging out and in again comes back to the same account and its uploads.
std::string FakeCloud::accountOf(const TestRequest& r) {
  const auto account = param(r, "account");
  return account == "2" || account == "3" ? account : std::string("1");
}

TestReply FakeCloud::wkApprove(const TestRequest& r) {
  if (param(r, "client_id") != options_.wkAppID) return errorPage(400, "unknown client_id");
  std::string token;
  {
    std::lock_guard<std::mutex> lock(mu_);
    token = issue("WKTOKEN");
    wkTokens_[token] = "WKOPENID" + accountOf(r);
  }
  return redirect(param(r, "redirect_uri") + "?#access_token=" + token + "&expires_in=7776000");
}

TestReply FakeCloud::wkMe(const TestRequest& r) {
  std::string openid;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = wkTokens_.find(param(r, "access_token"));
    if (it != wkTokens_.end()) openid = it->second;
  }
  if (openid.empty())
    return reply(200, "text/html", "callback( {\"error\":100016,\"error_description\":\"access token check failed\"} );\n");
  return reply(200, "text/html",
               "callback( {\"client_id\":\"" + options_.wkAppID + "\",\"openid\":\"" + openid + "\"} );\n");
}

TestReply FakeCloud::wkUserInfo(const TestRequest& r) {
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = wkTokens_.find(param(r, "access_token"));
    ok = it != wkTokens_.end() && it->second == param(r, "openid") &&
         param(r, "oauth_consumer_key") == options_.wkAppID;
  }
  if (!ok) return json(R"({"ret":-105,"msg":"token invalid"})");
  const auto base = "https://" + host_ + "/avatar/";
  return json(object({{"ret", "0"}, {"msg", str("")}, {"nickname", str("测试用户")},
                      {"figureurl_wk_1", str(base + "1.png")}, {"figureurl_wk_2", str(base + "2.png")}}));
}

// --- The chat service ---

TestReply FakeCloud::tilloShow(const TestRequest& r) {
  const auto redirectURI = "https://" + options_.siteHost;
  if (param(r, "appid") != options_.tilloAppID) return errorPage(400, "unknown appid");
  if (param(r, "response_type") != "code" || param(r, "scope") != "snsapi_login")
    return errorPage(400, "response_type must be code and scope snsapi_login");
  if (param(r, "redirect_uri") != redirectURI) return errorPage(400, "redirect_uri must be " + redirectURI);
  if (param(r, "state").empty()) return errorPage(400, "no state");
  const auto approve = "/connect/approve?appid=" + encodeURIComponent(options_.tilloAppID) +
                       "&redirect_uri=" + encodeURIComponent(redirectURI) +
                       "&state=" + encodeURIComponent(param(r, "state"));
  return reply(200, "text/html; charset=utf-8",
               page("扫码登录（测试服务）", "<p>用手机扫描二维码登录；这里请直接点：</p>"
                                         "<p><a class=\"approve\" id=\"approve\" href=\"" + escapeHtml(approve) +
                                         "\">approve</a></p><p><a class=\"approve\" id=\"approve2\" href=\"" +
                                         escapeHtml(approve + "&account=2") +
                                         "\">approve as another account</a></p>"));
}

TestReply FakeCloud::tilloApprove(const TestRequest& r) {
  if (param(r, "appid") != options_.tilloAppID) return errorPage(400, "unknown appid");
  std::string code;
  {
    std::lock_guard<std::mutex> lock(mu_);
    code = issue("CODE");
    tilloCodes_[code] = "TOPENID" + accountOf(r);
  }
  return redirect(param(r, "redirect_uri") + "/?code=" + code + "&state=" + encodeURIComponent(param(r, "state")));
}

TestReply FakeCloud::tilloToken(const TestRequest& r) {
  if (param(r, "appid") != options_.tilloAppID || param(r, "grant_type") != "authorization_code" ||
      (r.params.count("secret") && param(r, "secret") != options_.tilloAppSecret))
    return json(R"({"errcode":40125,"errmsg":"invalid appsecret"})");
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = tilloCodes_.find(param(r, "code"));
  if (it == tilloCodes_.end()) return json(R"({"errcode":40029,"errmsg":"invalid code"})");
  const auto openid = it->second;
  tilloCodes_.erase(it);  // a code serves once
  const auto token = issue("TTOKEN"), refresh = issue("TREFRESH");
  tilloTokens_[token] = openid;
  tilloRefresh_[refresh] = openid;
  return json(object({{"access_token", str(token)}, {"expires_in", "7200"}, {"refresh_token", str(refresh)},
                      {"openid", str(openid)}, {"scope", str("snsapi_login")}, {"unionid", str("U" + openid)}}));
}

TestReply FakeCloud::tilloUserInfo(const TestRequest& r) {
  std::string openid;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = tilloTokens_.find(param(r, "access_token"));
    if (it != tilloTokens_.end() && it->second == param(r, "openid")) openid = it->second;
  }
  if (openid.empty()) return json(R"({"errcode":40001,"errmsg":"invalid credential"})");
  return json(object({{"openid", str(openid)}, {"nickname", str("小林")}, {"sex", "1"},
                      {"province", str("Guangdong")}, {"city", str("Shenzhen")}, {"country", str("CN")},
                      {"headimgurl", str("https://" + host_ + "/avatar/3.png")}, {"unionid", str("U" + openid)},
                      {"language", str("zh_CN")}}));
}

TestReply FakeCloud::tilloRefresh(const TestRequest& r) {
  if (param(r, "appid") != options_.tilloAppID || param(r, "grant_type") != "refresh_token")
    return json(R"({"errcode":40013,"errmsg":"invalid appid"})");
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = tilloRefresh_.find(param(r, "refresh_token"));
  if (it == tilloRefresh_.end()) return json(R"({"errcode":40030,"errmsg":"invalid refresh_token"})");
  const auto openid = it->second;
  tilloRefresh_.erase(it);
  const auto token = issue("TTOKEN"), refresh = issue("TREFRESH");
  tilloTokens_[token] = openid;
  tilloRefresh_[refresh] = openid;
  return json(object({{"access_token", str(token)}, {"expires_in", "7200"}, {"refresh_token", str(refresh)},
                      {"openid", str(openid)}, {"scope", str("snsapi_login")}}));
}

TestReply FakeCloud::avatar(const TestRequest& r) {
  const auto name = r.path.substr(std::string("/avatar/").size());
  unsigned n = 0;
  if (std::sscanf(name.c_str(), "%u.png", &n) != 1) return errorPage(404, "no such avatar");
  return reply(200, "image/png", avatarPng(n));
}

// --- Usage reports ---

TestReply FakeCloud::report(const TestRequest& r) {
  rapidjson::Document body;
  body.Parse(r.body.data(), r.body.size());
  if (body.HasParseError() || !body.IsObject() || !body.HasMember("_ApplicationId") ||
      !body["_ApplicationId"].IsString() || std::string(body["_ApplicationId"].GetString()) != "kyweb" ||
      !body.HasMember("vProtocols_Function") || !body["vProtocols_Function"].IsArray())
    return json(R"({"result":false})");
  const auto n = body["vProtocols_Function"].Size();
  {
    std::lock_guard<std::mutex> lock(mu_);
    reportedEvents_ += n;
  }
  std::fprintf(stderr, "fakecloud: %u usage events reported\n", static_cast<unsigned>(n));
  return json(R"({"result":true})");
}

// --- Downloaded resources ---

TestReply FakeCloud::resourceIndex(const TestRequest& r) {
  // ".../production/resource-<version>.txt" or ".../development/..."; any program version gets the same index.
  const auto rest = r.path.substr(std::string(kIndexPrefix).size());
  if ((rest.rfind("production/resource-", 0) != 0 && rest.rfind("development/resource-", 0) != 0) ||
      rest.size() < 4 || rest.substr(rest.size() - 4) != ".txt")
    return errorPage(404, "no such index");
  std::map<std::uint64_t, std::string> byType;
  for (const auto& item : items_) {
    const auto& body = item.body;
    auto& list = byType[item.type];
    list += (list.empty() ? "" : ",") +
            object({{"name", str(item.name)}, {"version", std::to_string(options_.resourceVersion)},
                    {"url", str("https://" + host_ + kItemPrefix + item.name)}, {"md5", str(platform::md5Hex(body))},
                    {"encrypted", item.encrypted ? "true" : "false"}, {"id", std::to_string(item.type * 100 + 1)}});
  }
  std::vector<std::pair<std::string, std::string>> members{{"timestamp", std::to_string(options_.resourceVersion)}};
  for (const auto& [type, list] : byType) members.emplace_back(std::to_string(type), "[" + list + "]");
  return reply(200, "text/plain", object(members));
}

TestReply FakeCloud::resourceItem(const TestRequest& r) {
  const auto name = r.path.substr(std::string(kItemPrefix).size());
  for (const auto& item : items_) {
    if (item.name != name) continue;
    return reply(200, "application/octet-stream", item.body);
  }
  return errorPage(404, "no such item");
}

// --- Album upload ---

TestReply FakeCloud::upload(const TestRequest& r) {
  for (const auto& [key, value] : kUploadQuery)
    if (param(r, key) != value) return errorPage(400, std::string("query ") + key + " must be " + value);
  const auto control = r.parts.find("control");
  const auto file = r.parts.find("file");
  if (control == r.parts.end() || file == r.parts.end()) return json(R"({"ret":-1,"msg":"need control and file"})");
  rapidjson::Document c;
  c.Parse(control->second.content.data(), control->second.content.size());
  if (c.HasParseError() || !c.IsObject()) return json(R"({"ret":-2,"msg":"control is not a JSON object"})");
  auto text = [](const rapidjson::Value& v, const char* key) -> std::string {
    if (!v.IsObject() || !v.HasMember(key) || !v[key].IsString()) return {};
    return {v[key].GetString(), v[key].GetStringLength()};
  };
  auto number = [](const rapidjson::Value& v, const char* key) -> std::int64_t {
    return v.IsObject() && v.HasMember(key) && v[key].IsInt64() ? v[key].GetInt64() : INT64_MIN;
  };
  static const rapidjson::Value none;
  const auto& token = c.HasMember("token") ? c["token"] : none;
  const auto& mapExt = c.HasMember("mapExt") ? c["mapExt"] : none;
  const auto& bytes = file->second.content;
  if (text(c, "checksum") != platform::md5Hex(bytes) || number(c, "file_len") != static_cast<std::int64_t>(bytes.size()))
    return json(R"({"ret":-4,"msg":"checksum mismatch"})");
  if (number(c, "albumType") != 29 || number(c, "check_type") != 0 || !mapExt.IsObject())
    return json(R"({"ret":-3,"msg":"bad control"})");

  const auto kind = number(token, "type");
  const auto tokenText = text(token, "data");
  std::lock_guard<std::mutex> lock(mu_);
  std::string owner;
  if (kind == 8 && text(c, "appid") == "openid_photo" && text(token, "appid") == options_.wkAppID) {
    const auto it = wkTokens_.find(tokenText);
    if (it != wkTokens_.end()) owner = it->second;
  } else if (kind == 5 && text(c, "appid") == "pic_pelora_tl" && text(token, "appid") == options_.uploadTilloAppID) {
    const auto it = tilloTokens_.find(tokenText);
    if (it != tilloTokens_.end() && text(c, "tl_unionid") == "U" + it->second) owner = it->second;
  }
  if (owner.empty() || owner != text(c, "uin") || owner != text(token, "ext_key"))
    return json(R"({"ret":-105,"msg":"登录态失效"})");
  if (options_.uploadRet != 0)
    return json(object({{"ret", std::to_string(options_.uploadRet)}, {"msg", str("fakecloud: told to fail")}}));
  if (options_.uploadDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.uploadDelayMs));

  auto albumID = text(c, "albumID");
  if (text(mapExt, "is_create_and_upload") == "1" || albumID.empty()) {
    albumID = issue("album");
    albums_[albumID] = Album{text(c, "albumName"), owner, {}};
  }
  const auto album = albums_.find(albumID);
  if (album == albums_.end() || album->second.owner != owner) return json(R"({"ret":-6,"msg":"no such album"})");
  album->second.photos.push_back({file->second.fileName, bytes.size()});
  ++uploadedFiles_;
  std::fprintf(stderr, "fakecloud: %s (%zu bytes) into album %s\n", file->second.fileName.c_str(), bytes.size(),
               albumID.c_str());
  return json(object({{"ret", "0"}, {"msg", str("")}, {"data", object({{"sAlbumID", str(albumID)}})}}));
}

TestReply FakeCloud::albumPage(const TestRequest& r) {
  const auto subtype = param(r, "subtype");
  const auto id = param(r, "albumid");
  std::lock_guard<std::mutex> lock(mu_);
  if (subtype == "2" || subtype == "4") {
    std::string list = "<ul>";
    for (const auto& [albumID, album] : albums_)
      list += "<li>" + escapeHtml(album.name) + " (" + std::to_string(album.photos.size()) + " 张)</li>";
    return reply(200, "text/html; charset=utf-8", page("相册主页", list + "</ul>"));
  }
  const auto it = albums_.find(id);
  if (it == albums_.end()) return reply(200, "text/html; charset=utf-8", page("相册", "<p>相册还没有照片。</p>"));
  std::string list = "<ol>";
  for (const auto& photo : it->second.photos)
    list += "<li>" + escapeHtml(photo.fileName) + " (" + std::to_string(photo.bytes) + " bytes)</li>";
  return reply(200, "text/html; charset=utf-8", page(it->second.name.empty() ? "相册" : it->second.name, list + "</ol>"));
}

// --- Map services ---

// "<base>ws/geocoder/v1/?location=<lat>,<lon>&key=<key>&coord_type=1": the nearest known place within reach, in the
// service's reply shape; the service's error replies for a wrong key, a malformed position and a place it cannot
// name.
TestReply FakeCloud::reverseGeocode(const TestRequest& r) {
  if (r.path != "/ws/geocoder/v1/" && r.path != "/ws/geocoder/v1") return errorPage(404, "no such page");
  if (param(r, "key") != options_.mapServiceKey) return json(object({{"status", "311"}, {"message", str("key格式错误")}}));
  const auto at = position(param(r, "location"));
  if (!at) return json(object({{"status", "310"}, {"message", str("请求参数信息有误")}}));
  const Place* nearest = nullptr;
  double nearestKm = kPlaceReachKm;
  for (const auto& place : kPlaces) {
    const double km = KyGreatCircleMeters(at->first, at->second, place.latitude, place.longitude) / 1000;
    if (km <= nearestKm) nearestKm = km, nearest = &place;
  }
  std::fprintf(stderr, "fakecloud: reverse geocoding %.3f,%.3f: %s\n", at->first, at->second,
               nearest ? nearest->city : "no place");
  if (!nearest) return json(object({{"status", "347"}, {"message", str("查询无结果")}}));
  const Place& p = *nearest;
  const bool china = std::string(p.nationCode) == "156";
  std::vector<std::pair<std::string, std::string>> component{{"nation", str(p.nation)}};
  std::vector<std::pair<std::string, std::string>> adInfo{{"nation_code", str(p.nationCode)}};
  if (china) {
    component.insert(component.end(), {{"province", str(p.province)}, {"city", str(p.city)},
                                       {"district", str(p.district)}, {"street", str("")}, {"street_number", str("")}});
    const std::string name = std::string(p.nation) + "," + p.province + "," + p.city + "," + p.district;
    adInfo.insert(adInfo.end(), {{"adcode", str(p.adcode)}, {"city_code", str(p.cityCode)}, {"name", str(name)}});
  } else {
    component.insert(component.end(), {{"ad_level_1", str(p.province)}, {"ad_level_2", str(p.city)},
                                       {"locality", str(p.city)}});
    adInfo.emplace_back("name", str(std::string(p.nation) + "," + p.province + "," + p.city));
  }
  char location[64];
  std::snprintf(location, sizeof location, "{\"lat\":%.6f,\"lng\":%.6f}", at->first, at->second);
  return json(object(
      {{"status", "0"}, {"message", str("query ok")},
       {"result", object({{"location", location}, {"address", str(p.address)},
                          {"formatted_addresses", object({{"recommend", str(p.address)}, {"rough", str(p.address)}})},
                          {"address_component", object(component)}, {"ad_info", object(adInfo)}})}}));
}

// "<base>ws/location/v1/ip?key=<key>": always Beijing.
TestReply FakeCloud::ipLocation(const TestRequest& r) {
  if (param(r, "key") != options_.mapServiceKey) return json(object({{"status", "311"}, {"message", str("key格式错误")}}));
  return json(object({{"status", "0"}, {"message", str("query ok")},
                      {"result", object({{"ip", str("127.0.0.1")}, {"location", R"({"lat":39.9042,"lng":116.4074})"},
                                         {"ad_info", object({{"nation", str("中国")}, {"province", str("北京市")},
                                                             {"city", str("北京市")}, {"adcode", "110000"}})}})}}));
}

// "/maptiles/<road|satellite>/<z>/<x>/<y>.png", with x and y inside the zoom level's grid.
TestReply FakeCloud::tile(const TestRequest& r) {
  const auto rest = r.path.substr(std::string(kTilePrefix).size());
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const auto slash = rest.find('/', from);
    parts.push_back(rest.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos || parts.size() > 4) break;
    from = slash + 1;
  }
  if (parts.size() != 4 || (parts[0] != "road" && parts[0] != "satellite") || parts[3].size() < 5 ||
      parts[3].compare(parts[3].size() - 4, 4, ".png") != 0)
    return errorPage(404, "no such tile");
  const auto z = decimal(parts[1], 2), x = decimal(parts[2], 7);
  const auto y = decimal(parts[3].substr(0, parts[3].size() - 4), 7);
  if (!z || !x || !y || *z > 22 || *x >= (1u << *z) || *y >= (1u << *z)) return errorPage(404, "no such tile");
  return reply(200, "image/png", tilePng(parts[0] == "satellite", *z, *x, *y));
}

}  // namespace fakecloud
