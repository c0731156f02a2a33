#pragma once
// Test helpers of places: a small offline city table written in the shipped format, and located files with stored
// EXIF summaries. Header-only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyOfflineGeocoder.h"

namespace kygeotest {

struct CityRow {
  std::string name, country;
  unsigned population;
  double lat, lon;
};

inline void varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}
inline void svarint(std::string& out, std::int64_t v) { varint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }
inline void text(std::string& out, int tag, const std::string& s) {
  varint(out, static_cast<std::uint64_t>(tag) << 3 | 2);
  varint(out, s.size());
  out += s;
}

// The cities in the shipped protocol-buffer stream (length-prefixed records, positions as deltas).
inline std::string citiesPbf(const std::vector<CityRow>& rows) {
  std::string out;
  std::int64_t lastLat = 0, lastLon = 0;
  int id = 1;
  for (const auto& r : rows) {
    std::string m;
    varint(m, 1 << 3 | 0);
    svarint(m, id++);
    text(m, 2, r.name);
    text(m, 3, r.country);
    text(m, 7, "PPL");
    text(m, 8, "01");
    varint(m, 9 << 3 | 0);
    varint(m, r.population);
    const auto lat = static_cast<std::int64_t>(std::llround(r.lat * 1e5));
    const auto lon = static_cast<std::int64_t>(std::llround(r.lon * 1e5));
    varint(m, 10 << 3 | 0);
    svarint(m, lon - lastLon);
    varint(m, 11 << 3 | 0);
    svarint(m, lat - lastLat);
    lastLat = lat, lastLon = lon;
    varint(out, m.size());
    out += m;
  }
  return out;
}

// Records get the ids 1, 2, ... in order (the name tables below refer to them).
inline const std::vector<CityRow>& worldRows() {
  static const std::vector<CityRow> rows = {
      {"Beijing", "CN", 18960744, 39.9075, 116.39723}, {"Tongzhou", "CN", 400000, 39.90, 116.65},
      {"Shanghai", "CN", 22315474, 31.22222, 121.45806}, {"Paris", "FR", 2138551, 48.85341, 2.3488},
      {"Versailles", "FR", 85416, 48.80359, 2.13424},   {"Tokyo", "JP", 8336599, 35.6895, 139.69171},
      {"Hangzhou", "CN", 6241971, 30.29365, 120.16142}, {"Xiaoshan", "CN", 95234, 30.16746, 120.25883},
      {"Hohhot", "CN", 774477, 40.81056, 111.65222},    {"New York City", "US", 8804190, 40.71427, -74.00597}};
  return rows;
}

// The name tables as the build makes them for worldRows(): the world's from libgweather, China's from its divisions
// (Hohhot's name comes from the world's, its province from China's; Versailles has none).
inline const char* worldNamesTable() {
  return "# id, name, province, district\n1\t北京\t\t\n4\t巴黎\t\t\n6\t东京\t\t\n9\t呼和浩特市\t\t\n10\t纽约\t\t\n";
}
inline const char* chinaNamesTable() {
  return "# id, name, province, district\n1\t北京市\t北京市\t\n2\t北京市\t北京市\t通州区\n3\t上海市\t上海市\t\n"
         "7\t杭州市\t浙江省\t\n8\t杭州市\t浙江省\t萧山区\n9\t\t内蒙古自治区\t\n";
}

// Writes the offline data files for `rows` into `folder` (with the name tables unless `names` is false).
inline void writeOfflineData(const std::filesystem::path& folder, const std::vector<CityRow>& rows = worldRows(),
                             bool names = true) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "cities.pbf", std::ios::binary) << citiesPbf(rows);
  if (names) {
    std::ofstream(folder / "names-zh-world.tsv") << worldNamesTable();
    std::ofstream(folder / "names-zh-china.tsv") << chinaNamesTable();
  }
  std::ofstream(folder / "countries-zh.json") << R"({"locale":"zh","countries":{"CN":"中国","FR":"法国","JP":["日本","日本国"],"US":"美国"}})";
  std::ofstream(folder / "countries-codes.json") << R"([["CN","CHN","156","x"],["FR","FRA","250","x"],["JP","JPN","392","x"],["US","USA","840","x"]])";
}

inline std::shared_ptr<KyFSImageItem> file(std::uint64_t inode, const std::string& name = "") {
  auto f = std::make_shared<KyFSImageItem>(std::filesystem::path("/photos") / (name.empty() ? std::to_string(inode) + ".jpg" : name));
  f->setINodeNumber(inode);
  return f;
}

// A summary with a position (state 2, references set) for the inode.
inline std::shared_ptr<KyExifInfoModel> located(std::uint64_t inode, double lat, double lon) {
  auto r = std::make_shared<KyExifInfoModel>();
  r->iNode = inode;
  r->resolvedState = KyExifInfoModel::kResolved;
  r->location = std::make_shared<KyExifLocation>(lat, lon);
  r->latRef = lat < 0 ? "S" : "N";
  r->lonRef = lon < 0 ? "W" : "E";
  r->setFileIdentity(0, std::nullopt);  // read from the file that file(inode) stands for
  return r;
}

inline std::shared_ptr<KyLocationClusterAdapter> adapter(std::uint64_t inode, double lat, double lon) {
  return KyLocationClusterAdapter::createAdapter(file(inode), located(inode, lat, lon));
}

}  // namespace kygeotest
