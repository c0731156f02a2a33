#include "Lumarch/Components/ImageLabel/ImageLabelManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/QuickLook.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteResultSet.h"

namespace fs = std::filesystem;

namespace {

struct Row {
  std::string path;
  std::string label;
  platform::SqlValue score;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.path << ", '" << r.label << "', "
            << (r.score.integer() ? "int " + std::to_string(*r.score.integer())
                                  : "real " + std::to_string(r.score.real().value_or(-1)))
            << "}";
}

std::vector<Row> readRows(const fs::path& db) {
  auto d = platform::SqliteDatabase::open(db);
  std::vector<Row> rows;
  auto rs = d->executeQuery("select filePath, label, score from label order by id");
  while (rs && rs->next()) rows.push_back({rs->stringForColumn(0).value_or(""), rs->stringForColumn(1).value_or(""),
                                           rs->valueForColumn(2)});
  return rows;
}

platform::Bitmap picture(std::uint8_t tag) {
  platform::Bitmap b;
  b.width = 4;
  b.height = 3;
  b.pixels.assign(4 * 3 * 4, tag);
  return b;
}

// What the scripted labeller saw and answers. Shared by every labeller of one test.
struct Script {
  int made = 0;
  int inits = 0;
  int applies = 0;
  int initResult = 0;
  std::set<std::uint8_t> failApply;                             // picture tags whose labelling fails
  std::map<std::uint8_t, std::vector<KyImageLabel>> answers;  // by picture tag; none: no label kept
  std::function<void(int apply)> duringApply;                  // runs inside each labelling, on the pass's queue
};

class ScriptedLabeller : public KyImageLabeller {
 public:
  explicit ScriptedLabeller(Script& s) : s_(s) {}
  int init(const std::string&) override {
    ++s_.inits;
    return s_.initResult;
  }
  std::optional<std::vector<KyImageLabel>> apply(const platform::Bitmap& p) override {
    ++s_.applies;
    if (s_.duringApply) s_.duringApply(s_.applies);
    const std::uint8_t tag = p.pixels.at(0);
    if (s_.failApply.count(tag)) return std::nullopt;
    auto it = s_.answers.find(tag);
    return it == s_.answers.end() ? std::vector<KyImageLabel>{} : it->second;
  }

 private:
  Script& s_;
};

class ImageLabelManagerTest : public testing::Test {
 protected:
  // Images "a".."e" in the temporary folder, newest first; the thumbnail of each carries its letter as the tag.
  ImageLabelManager::Environment environment() {
    ImageLabelManager::Environment env;
    env.dbPath = dir_.path() / "ImageLabel" / "label.sqlite";
    env.modelPath = "model.velk";
    env.avx2supported = [this] { return avx2_; };
    env.totalImagePaths = [this] { return images_; };
    env.thumbnail = [this](const fs::path& p) -> std::optional<platform::Bitmap> {
      ++thumbnails_;
      if (noThumbnail_.count(p.filename().string())) return std::nullopt;
      return picture(static_cast<std::uint8_t>(p.filename().string()[0]));
    };
    env.makeLabeller = [this]() -> std::unique_ptr<KyImageLabeller> {
      ++script_.made;
      return std::make_unique<ScriptedLabeller>(script_);
    };
    return env;
  }

  void SetUp() override {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      images_.push_back(dir_.path() / name);
      std::ofstream(images_.back()) << name;
    }
  }

  fs::path image(char c) const { return dir_.path() / std::string(1, c); }

  platform::testing::TempDir dir_;
  std::vector<fs::path> images_;
  bool avx2_ = true;
  std::set<std::string> noThumbnail_;
  int thumbnails_ = 0;
  Script script_;
};

TEST_F(ImageLabelManagerTest, ReplacesADamagedDatabaseAndKeepsAHealthyOne) {
  const fs::path db = dir_.path() / "ImageLabel" / "label.sqlite";
  fs::create_directories(db.parent_path());
  std::ofstream(db, std::ios::binary) << std::string(4096, '\x5a');
  {
    ImageLabelManager manager(environment());
    EXPECT_TRUE(manager.topLabels(15).empty());
  }
  auto d = platform::SqliteDatabase::open(db);
  std::set<std::string> names;
  for (auto rs = d->executeQuery("select name from sqlite_master"); rs && rs->next();)
    names.insert(rs->stringForColumn(0).value_or(""));
  EXPECT_EQ(names, (std::set<std::string>{"label", "index_label", "index_filePath"}));
  ASSERT_TRUE(d->executeUpdate("insert into label (filePath, label, score) values(?, ?, ?)", {"/x", "狗", 0.9}));
  d->close();

  ImageLabelManager again(environment());  // a sound file survives a new launch
  EXPECT_EQ(again.topLabels(15), std::vector<std::string>{"狗"});
}

TEST_F(ImageLabelManagerTest, AnswersQueriesFromASeededDatabase) {
  ImageLabelManager manager(environment());
  const std::string a = image('a'), b = image('b'), c = image('c');
  const std::string gone = (dir_.path() / "gone.jpg").string();
  {
    auto d = platform::SqliteDatabase::open(manager.dbPath());
    const std::vector<std::vector<platform::SqlValue>> seed = {
        {a, "狗", 0.9},    {a, "动物", 0.8},   {b, "动物", 0.7}, {b, "草地", 0.5}, {gone, "动物", 0.6},
        {gone, "狗", 0.4}, {c, "", 0},        {b, "海滩", 0.3}};
    for (const auto& row : seed)
      ASSERT_TRUE(d->executeUpdate("insert into label (filePath, label, score) values(?, ?, ?)", row));
  }
  // Deleted files still count until a query that opens files prunes them; empty rows never count.
  EXPECT_EQ(manager.topLabels(2), (std::vector<std::string>{"动物", "狗"}));
  EXPECT_EQ(manager.topLabels(15).size(), 4u);
  EXPECT_EQ(manager.filesPathWithLabel("狗"), (std::vector<std::string>{a, gone}));
  EXPECT_FALSE(manager.filesPathWithLabel(""));
  EXPECT_FALSE(manager.fileItemWithLabel(""));
  EXPECT_TRUE(manager.filesPathWithLabel("猫")->empty());

  auto paths = [](const std::vector<std::shared_ptr<KyFSImageItem>>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i->fullPath().string());
    return out;
  };
  const auto dogs = manager.fileItemWithLabel("狗");
  ASSERT_TRUE(dogs);
  EXPECT_EQ(paths(*dogs), std::vector<std::string>{a});
  // Every row of the missing file went, its other label included.
  EXPECT_EQ(manager.filesPathWithLabel("动物"), (std::vector<std::string>{a, b}));
  EXPECT_EQ(manager.topLabels(1), std::vector<std::string>{"动物"});

  const auto found = manager.searchLabels("动");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "动物");
  EXPECT_EQ(paths(found[0].items), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(manager.searchLabels("猫").empty());
  EXPECT_TRUE(manager.searchLabels("").empty());

  // A label whose files are all gone still answers, with no files.
  fs::remove(b);
  const auto beach = manager.searchLabels("海滩");
  ASSERT_EQ(beach.size(), 1u);
  EXPECT_TRUE(beach[0].items.empty());
  EXPECT_TRUE(manager.filesPathWithLabel("草地")->empty());
}

TEST_F(ImageLabelManagerTest, PassLabelsNewImagesOnceWithOneLabellerPerPass) {
  script_.answers['a'] = {{"狗", 0.9f}, {"动物", 0.75}, {"草地", 0.5}};
  script_.answers['c'] = {{"海滩", 0.6}};
  noThumbnail_ = {"d"};
  script_.failApply = {'e'};
  ImageLabelManager manager(environment());
  manager.start();
  manager.waitForPass();
  EXPECT_FALSE(manager.started());
  EXPECT_EQ(script_.made, 1);
  EXPECT_EQ(script_.inits, 1);
  const std::string a = image('a'), b = image('b'), c = image('c');
  // "b": no label kept gives the one empty row (0, stored as a real by the column); "d" had no thumbnail and "e"
  // failed: no rows.
  const std::vector<Row> expected = {{a, "狗", 0.9f}, {a, "动物", 0.75}, {a, "草地", 0.5}, {b, "", 0.0}, {c, "海滩", 0.6}};
  EXPECT_EQ(readRows(manager.dbPath()), expected);
  EXPECT_TRUE(manager.searchLabels("").empty());
  EXPECT_EQ(manager.topLabels(15).size(), 4u);

  // The next pass tries only "d" and "e" again.
  thumbnails_ = 0;
  noThumbnail_.clear();
  script_.failApply.clear();
  manager.start();
  manager.waitForPass();
  EXPECT_EQ(thumbnails_, 2);
  EXPECT_EQ(script_.made, 2);
  const auto rows = readRows(manager.dbPath());
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[5], (Row{image('d'), "", 0.0}));
  EXPECT_EQ(rows[6], (Row{image('e'), "", 0.0}));

  // Nothing new: no labeller is even made.
  manager.start();
  manager.waitForPass();
  EXPECT_EQ(script_.made, 2);
}

TEST_F(ImageLabelManagerTest, ModelThatCannotLoadStopsThePassAndWritesNothing) {
  script_.initResult = 2;
  ImageLabelManager manager(environment());
  manager.start();
  manager.waitForPass();
  EXPECT_EQ(script_.inits, 1);
  EXPECT_EQ(script_.applies, 0);
  EXPECT_TRUE(readRows(manager.dbPath()).empty());

  script_.initResult = 0;  // once the model is there, every image is labelled
  manager.start();
  manager.waitForPass();
  EXPECT_EQ(readRows(manager.dbPath()).size(), 5u);
}

TEST_F(ImageLabelManagerTest, WithoutAvx2NoPassEverRuns) {
  avx2_ = false;
  ImageLabelManager manager(environment());
  manager.start();
  platform::NotificationCenter::defaultCenter().post(std::string(Ky_FileSystemFinishLoadingNotification));
  manager.waitForPass();
  EXPECT_FALSE(manager.started());
  EXPECT_EQ(script_.made, 0);
  EXPECT_EQ(thumbnails_, 0);
  EXPECT_TRUE(readRows(manager.dbPath()).empty());
  EXPECT_TRUE(manager.topLabels(15).empty());
  EXPECT_TRUE(manager.searchLabels("狗").empty());
  EXPECT_TRUE(manager.filesPathWithLabel("狗")->empty());
}

TEST_F(ImageLabelManagerTest, StopEndsOnlyTheRunningPassAndLoadingDuringAPassIsDropped) {
  ImageLabelManager* self = nullptr;
  script_.duringApply = [&](int apply) {
    if (apply != 2) return;
    // Inside the second labelling of the pass: a finish-loading notification starts nothing, and a stop ends
    // the pass with the next image (the walk reads the flag as it takes an image, and handles that image).
    EXPECT_TRUE(self->started());
    platform::NotificationCenter::defaultCenter().post(std::string(Ky_FileSystemFinishLoadingNotification));
    self->stoprunning();
  };
  ImageLabelManager manager(environment());
  self = &manager;
  platform::NotificationCenter::defaultCenter().post(std::string(Ky_FileSystemFinishLoadingNotification));
  manager.waitForPass();
  EXPECT_EQ(script_.made, 1);
  EXPECT_EQ(readRows(manager.dbPath()).size(), 3u);
  EXPECT_TRUE(manager.stop());

  // The next pass starts with the stop cleared and labels the rest.
  manager.start();
  manager.waitForPass();
  EXPECT_FALSE(manager.stop());
  EXPECT_EQ(script_.made, 2);
  EXPECT_EQ(readRows(manager.dbPath()).size(), 5u);
}

TEST_F(ImageLabelManagerTest, ImageLabelsOfOnePicture) {
  script_.answers['z'] = {{"猫", 0.7}};
  ImageLabelManager manager(environment());
  EXPECT_FALSE(manager.imageLabels(nullptr));
  const auto pic = picture('z');
  const auto labels = manager.imageLabels(&pic);
  ASSERT_TRUE(labels);
  ASSERT_EQ(labels->size(), 1u);
  EXPECT_EQ((*labels)[0].label, "猫");
  script_.initResult = 2;
  EXPECT_FALSE(manager.imageLabels(&pic));
}

// The shipped scene model on photos from a Debian package, through the program's own thumbnails.
#ifdef HALCYRA_HAS_BRELAN_SDK
std::string shippedModel() {
  const char* build = std::getenv("HALCYRA_BUILD_DIR");
  return std::string(build ? build : ".") + "/share/halcyra/image_label81.velk";
}
constexpr const char* kPhotos = "/usr/share/darknet/data/";

TEST_F(ImageLabelManagerTest, ShippedModelLabelsADogInAPass) {
  if (!fs::exists(shippedModel())) GTEST_SKIP() << "scene model not converted (" << shippedModel() << ")";
  if (!fs::exists(std::string(kPhotos) + "dog.jpg")) GTEST_SKIP() << "darknet's photos not installed";
  const std::vector<std::string> photos = {"dog.jpg", "eagle.jpg", "horses.jpg"};

  // One library object for several photos labels each exactly as an object made for that photo alone.
  auto shared = KyImageLabeller::createLibraryLabeller();
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->init(shippedModel()), 0);
  for (const auto& name : photos) {
    const auto thumb = platform::QuickLook::thumbnail(std::string(kPhotos) + name, 500, 500);
    ASSERT_TRUE(thumb) << name;
    EXPECT_EQ(std::max(thumb->width, thumb->height), 500) << name;
    auto own = KyImageLabeller::createLibraryLabeller();
    ASSERT_EQ(own->init(shippedModel()), 0);
    const auto once = own->apply(*thumb);
    const auto reused = shared->apply(*thumb);
    ASSERT_TRUE(once && reused) << name;
    ASSERT_EQ(once->size(), reused->size()) << name;
    for (std::size_t i = 0; i < once->size(); ++i) {
      EXPECT_EQ((*once)[i].label, (*reused)[i].label) << name;
      EXPECT_EQ((*once)[i].score, (*reused)[i].score) << name;
    }
  }

  // darknet's dog shares its photo with a bicycle and a car, which outscore it at 500 pixels; the part of the
  // photo around the dog (500 x 376, a thumbnail's size already) is labelled a dog.
  const auto photo = platform::QuickLook::thumbnail(std::string(kPhotos) + "dog.jpg", 0, 0);
  ASSERT_TRUE(photo);
  const auto dog = platform::cropBitmap(*photo, 0, 100, 500, 376);
  ASSERT_TRUE(dog);
  const auto png = platform::ImageEncoder::png(*dog);
  ASSERT_TRUE(png);
  images_ = {dir_.path() / "dog.png"};
  std::ofstream(images_[0], std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                     static_cast<std::streamsize>(png->size()));
  auto env = environment();
  env.modelPath = shippedModel();
  env.thumbnail = [](const fs::path& p) { return platform::QuickLook::thumbnail(p, 500, 500); };
  env.makeLabeller = &KyImageLabeller::createLibraryLabeller;
  ImageLabelManager manager(std::move(env));
  manager.start();
  manager.waitForPass();
  EXPECT_EQ(manager.filesPathWithLabel("狗"), std::vector<std::string>{images_[0].string()});
}
#endif

}  // namespace
