#include "Lumarch/Components/geo/KyOfflineGeocoder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include <rapidjson/document.h>

#include "Lumarch/Common/KyGreatCircle.h"
#include "Lumarch/Common/KyLog.h"
#include "platform/system/Bundle.h"

namespace {

constexpr double kNearRadiusKm = 20;   // the most populous city this close names the place
constexpr double kFarRadiusKm = 300;   // beyond this no city names it
constexpr std::size_t kMaxDataBytes = 64u << 20;

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxDataBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
  return KyGreatCircleMeters(lat1, lon1, lat2, lon2) / 1000;
}

// A protocol-buffer reader over one buffer; every read is bounds-checked.
struct Reader {
  const unsigned char* p;
  const unsigned char* end;
  bool ok = true;
  bool atEnd() const { return p >= end; }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) {
        ok = false;
        return 0;
      }
      const unsigned char b = *p++;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
  std::int64_t svarint() {
    const std::uint64_t v = varint();
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
  }
  std::string_view bytes() {
    const std::uint64_t n = varint();
    if (!ok || n > static_cast<std::uint64_t>(end - p)) {
      ok = false;
      return {};
    }
    std::string_view s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
  void skip(unsigned wire) {
    switch (wire) {
      case 0: varint(); break;
      case 1: if (end - p < 8) ok = false; else p += 8; break;
      case 2: bytes(); break;
      case 5: if (end - p < 4) ok = false; else p += 4; break;
      default: ok = false;
    }
  }
};

}  // namespace

std::uint32_t KyOfflineGeocoder::Texts::intern(std::string_view text) {
  if (text.empty()) return 0;
  const auto [it, added] = indexes_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.push_back(it->first);
  return it->second;
}

std::vector<KyOfflineGeocoder::City> KyOfflineGeocoder::decodeCities(const std::string& data, Texts& texts) {
  std::vector<City> cities;
  Reader outer{reinterpret_cast<const unsigned char*>(data.data()),
               reinterpret_cast<const unsigned char*>(data.data()) + data.size()};
  // Counted first, so the table is made once at its size instead of growing through copies of itself.
  std::size_t records = 0;
  for (Reader count = outer; !count.atEnd() && count.ok; ++records) count.bytes();
  cities.reserve(records);
  std::int64_t lastLat = 0, lastLon = 0;  // positions are stored as deltas from the record before
  while (!outer.atEnd()) {
    const std::string_view message = outer.bytes();
    if (!outer.ok) break;
    Reader r{reinterpret_cast<const unsigned char*>(message.data()),
             reinterpret_cast<const unsigned char*>(message.data()) + message.size()};
    City city;
    while (r.ok && !r.atEnd()) {
      const std::uint64_t key = r.varint();
      const unsigned tag = static_cast<unsigned>(key >> 3), wire = static_cast<unsigned>(key & 7);
      if (tag == 1 && wire == 0) city.id = r.svarint();
      else if (tag == 2 && wire == 2) city.name = std::string(r.bytes());
      else if (tag == 3 && wire == 2) city.country = texts.intern(r.bytes());
      else if (tag == 9 && wire == 0) city.population = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.varint(), UINT32_MAX));
      else if (tag == 10 && wire == 0) lastLon += r.svarint();
      else if (tag == 11 && wire == 0) lastLat += r.svarint();
      else r.skip(wire);
    }
    if (!r.ok) break;
    city.latitude = static_cast<double>(lastLat) / 1e5;
    city.longitude = static_cast<double>(lastLon) / 1e5;
    if (!city.name.empty() && std::fabs(city.latitude) <= 90 && std::fabs(city.longitude) <= 180)
      cities.push_back(std::move(city));
  }
  return cities;
}

std::unique_ptr<KyOfflineGeocoder> KyOfflineGeocoder::load(const std::filesystem::path& folder) {
  auto g = std::unique_ptr<KyOfflineGeocoder>(new KyOfflineGeocoder());
  if (const auto bytes = readFile(folder / "cities.pbf")) g->cities_ = decodeCities(*bytes, g->texts_);
  // The world's names first: China's own table then names its cities as China's divisions are named.
  for (const char* table : {"names-zh-world.tsv", "names-zh-china.tsv"})
    if (const auto bytes = readFile(folder / table)) g->applyNames(*bytes);
  const auto names = readFile(folder / "countries-zh.json");
  const auto codes = readFile(folder / "countries-codes.json");
  if (names && codes) {
    rapidjson::Document n, c;
    n.Parse(names->data(), names->size());
    c.Parse(codes->data(), codes->size());
    if (!n.HasParseError() && n.IsObject() && n.HasMember("countries") && n["countries"].IsObject() &&
        !c.HasParseError() && c.IsArray()) {
      const auto& countries = n["countries"];
      for (const auto& row : c.GetArray()) {
        if (!row.IsArray() || row.Size() < 3 || !row[0].IsString() || !row[2].IsString()) continue;
        const std::string alpha2 = row[0].GetString();
        std::string numeric = row[2].GetString();
        numeric.erase(0, std::min(numeric.find_first_not_of('0'), numeric.size() - 1));
        Country country{alpha2, numeric};
        if (countries.HasMember(alpha2.c_str())) {
          const auto& name = countries[alpha2.c_str()];
          if (name.IsString()) country.name = name.GetString();
          else if (name.IsArray() && name.Size() > 0 && name[0].IsString()) country.name = name[0].GetString();
        }
        g->countries_[alpha2] = std::move(country);
      }
    }
  }
  g->index();
  return g;
}

void KyOfflineGeocoder::applyNames(const std::string& table) {
  constexpr std::size_t kMaxField = 256;  // far longer than any place name
  std::unordered_map<std::int64_t, std::uint32_t> byId;
  byId.reserve(cities_.size());
  for (std::uint32_t i = 0; i < cities_.size(); ++i) byId.emplace(cities_[i].id, i);
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    const std::string_view line(table.data() + start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string_view fields[4];
    std::size_t count = 0, from = 0;
    while (count < 4) {
      const std::size_t tab = line.find('\t', from);
      fields[count++] = line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    if (count < 2 || fields[0].empty() || fields[0].size() > 18) continue;
    std::int64_t id = 0;
    bool digits = true;
    for (const char ch : fields[0]) {
      if (ch < '0' || ch > '9') digits = false;
      else id = id * 10 + (ch - '0');
    }
    const auto it = digits ? byId.find(id) : byId.end();
    if (it == byId.end()) continue;
    City& city = cities_[it->second];
    const auto usable = [&](std::string_view value) { return !value.empty() && value.size() <= kMaxField; };
    if (usable(fields[1])) city.name = std::string(fields[1]);
    if (count > 2 && usable(fields[2])) city.province = texts_.intern(fields[2]);
    if (count > 3 && usable(fields[3])) city.district = texts_.intern(fields[3]);
  }
}

namespace {
std::mutex sharedMu;  // guards sharedGeocoder
std::unique_ptr<KyOfflineGeocoder> sharedGeocoder;
}  // namespace

KyOfflineGeocoder& KyOfflineGeocoder::shared() {
  std::lock_guard lock(sharedMu);
  if (!sharedGeocoder) {
    const auto folder = platform::Bundle::main().resourcePath() / "geonames";
    sharedGeocoder = load(folder);
    if (!sharedGeocoder->isLoaded()) KyLogInfo("offline geocoder: no city data in %s", folder.c_str());
  }
  return *sharedGeocoder;  // replaced only by tests, between requests
}

void KyOfflineGeocoder::setSharedForTesting(std::unique_ptr<KyOfflineGeocoder> geocoder) {
  std::lock_guard lock(sharedMu);
  sharedGeocoder = std::move(geocoder);
}

void KyOfflineGeocoder::index() {
  for (std::uint32_t i = 0; i < cities_.size(); ++i) {
    const auto& c = cities_[i];
    grid_[cellKey(static_cast<int>(std::floor(c.latitude)), static_cast<int>(std::floor(c.longitude)))].push_back(i);
  }
}

const KyOfflineGeocoder::City* KyOfflineGeocoder::cityForCoordinate(double latitude, double longitude) const {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return nullptr;
  const int latCell = static_cast<int>(std::floor(latitude)), lonCell = static_cast<int>(std::floor(longitude));
  const City* nearest = nullptr;
  const City* biggest = nullptr;
  double nearestKm = kFarRadiusKm;
  // Three degrees of latitude reach past 300 km; longitude cells shrink towards the poles, so look wider there.
  const double cosLat = std::max(0.05, std::cos(latitude * M_PI / 180));
  const int lonReach = std::min(180, static_cast<int>(std::ceil(3 / cosLat)));
  for (int dLat = -3; dLat <= 3; ++dLat) {
    for (int dLon = -lonReach; dLon <= lonReach; ++dLon) {
      int lon = lonCell + dLon;
      lon = ((lon + 180) % 360 + 360) % 360 - 180;
      const auto it = grid_.find(cellKey(latCell + dLat, lon));
      if (it == grid_.end()) continue;
      for (const auto index : it->second) {
        const City& c = cities_[index];
        const double km = distanceKm(latitude, longitude, c.latitude, c.longitude);
        if (km < nearestKm) nearestKm = km, nearest = &c;
        if (km <= kNearRadiusKm && (!biggest || c.population > biggest->population)) biggest = &c;
      }
    }
  }
  return biggest ? biggest : nearest;
}

const KyOfflineGeocoder::Country* KyOfflineGeocoder::country(const std::string& alpha2) const {
  const auto it = countries_.find(alpha2);
  return it == countries_.end() ? nullptr : &it->second;
}

namespace {

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Joins the parts of a Chinese address: no separator between Chinese names, a space beside an English one
// (浙江省杭州市, 法国 Versailles). Empty parts and a part equal to the one before (北京市北京市) are left out.
std::string joinAddress(std::initializer_list<const std::string*> parts) {
  std::string out;
  const std::string* last = nullptr;
  for (const auto* part : parts) {
    if (part->empty() || (last && *last == *part)) continue;
    if (!out.empty() && (isAsciiAlnum(static_cast<unsigned char>(out.back())) ||
                         isAsciiAlnum(static_cast<unsigned char>(part->front()))))
      out += ' ';
    out += *part;
    last = part;
  }
  return out;
}

}  // namespace

platform::Value KyOfflineGeocoder::replyForCoordinate(double latitude, double longitude) const {
  using Dict = platform::Value::Dictionary;
  const City* city = cityForCoordinate(latitude, longitude);
  if (!city) return Dict{{"status", 404}, {"message", "no city near this place"}};
  const std::string& province = text(city->province);
  const std::string& district = text(city->district);
  const std::string& alpha2 = text(city->country);
  const Country* c = country(alpha2);
  const std::string nation = c && !c->name.empty() ? c->name : alpha2;
  const std::string code = c ? c->numeric : std::string();
  const bool china = code == "156";
  Dict component{{"nation", nation}, {"city", city->name}};
  Dict adInfo;
  std::string address;
  if (china) {
    // As the service answers inside China: province, city (a municipality is both) and district; no locality.
    if (!province.empty()) component["province"] = province;
    if (!district.empty()) component["district"] = district;
    adInfo["name"] = nation + "," + (province.empty() ? std::string() : province + ",") + city->name;
    address = joinAddress({&province, &city->name, &district});
  } else {
    component["locality"] = city->name;
    adInfo["name"] = nation + "," + city->name;
    address = joinAddress({&nation, &city->name});
  }
  if (!code.empty()) adInfo["nation_code"] = code;
  Dict result{{"address", address}, {"ad_info", std::move(adInfo)}, {"address_component", std::move(component)}};
  return Dict{{"status", 0}, {"result", std::move(result)}};
}
