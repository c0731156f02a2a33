#pragma once
// The find engine of the find-images pages: the home page's sections (moments, busiest days, places, people,
// scenes, others), the text search of the search field, and the calendar pop-up's month and day queries. No Qt.
//
// Threads: call every request on the main thread. A request takes its inputs there as snapshots (the library's
// image list, the memory albums, the places index's countries, the persons), returns at once, works on the global
// default-priority queue in an in-memory SQLite database of its own, and hands its answer to `complete` on the main
// queue. An empty `complete` gets nothing (and nothing is done). Requests never share state; two may finish in
// either order.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lumarch/UserInterface/FindImages/KyFindImagesDataBean.h"
#include "platform/foundation/Date.h"

class KyCountryCluster;
class KyFigureItemModel;
class KyFSImageItem;
class KyImageItemModel;
class KyLocationCluster;
class KyPickedLittleThing;

// The answer of a text search. A list left empty stands for a kind with no match (the search field shows no tab
// for it); `empty()` when nothing matched at all.
struct KyFindSearchResult {
  static constexpr const char* kMomentKey = "KySearchTypeMomentKey";
  static constexpr const char* kFileKey = "KySearchTypeFileKey";
  static constexpr const char* kFigureKey = "KySearchTypeFigureKey";
  static constexpr const char* kGeoKey = "KySearchTypeGeoKey";
  static constexpr const char* kSceneKey = "KySearchTypeSceneKey";

  using FileNodes = std::vector<std::shared_ptr<KyFSImageItem>>;
  using PersonImages = std::vector<std::shared_ptr<KyImageItemModel>>;
  using Cities = std::vector<std::shared_ptr<KyLocationCluster>>;

  // {day text "yyyy年M月d日": its file nodes (svg left out; possibly none)}, newest day first.
  std::vector<std::pair<std::string, FileNodes>> moments;
  // The same shape, for the images whose file name contains the text.
  std::vector<std::pair<std::string, FileNodes>> files;
  // {person display name: the image groups of every person of that name}, by name.
  std::vector<std::pair<std::string, std::vector<PersonImages>>> figures;
  // {place text "address[,recommend]": every city of that text}, in the index's order.
  std::vector<std::pair<std::string, Cities>> places;
  // {scene label: its existing files}, in the label store's order.
  std::vector<std::pair<std::string, FileNodes>> scenes;

  bool empty() const {
    return moments.empty() && files.empty() && figures.empty() && places.empty() && scenes.empty();
  }
};

class KyFindImageSearchEngine {
 public:
  using FileNodes = std::vector<std::shared_ptr<KyFSImageItem>>;
  using ImageSnapshot = std::shared_ptr<const FileNodes>;
  using Albums = std::vector<std::shared_ptr<KyPickedLittleThing>>;
  using Countries = std::shared_ptr<const std::vector<std::shared_ptr<const KyCountryCluster>>>;
  using PersonImages = std::vector<std::shared_ptr<KyImageItemModel>>;
  using Persons = std::vector<std::shared_ptr<KyFigureItemModel>>;

  // Where the engine reads. The snapshot sources are called on the main thread when a request starts; the label
  // calls on the background queue (the label store serialises them on its own database queue). Empty members give
  // nothing (no images, no albums, ...).
  struct Sources {
    std::function<ImageSnapshot()> images;           // the file-system model's totalImages
    std::function<Albums()> albums;                  // the memory albums (provideDataSource)
    std::function<Countries()> countries;            // the places index's clusterGroups
    std::function<bool()> placesCollecting;          // the places index still collecting (place search empty)
    // Display name -> that name's images (every person of the name, merged in order); empty before face analysis.
    std::function<std::map<std::string, PersonImages>()> personsForFindImages;
    // Persons whose name contains the (normalised) text: name -> the image groups of its persons.
    std::function<std::vector<std::pair<std::string, std::vector<PersonImages>>>(const std::string&)> searchPersons;
    std::function<Persons()> figureModels;           // the people model rebuilt (configModels), its normalFaces
    std::function<bool()> avx2supported;             // scenes need it
    std::function<std::vector<std::string>(int)> topLabels;                       // background
    std::function<FileNodes(const std::string&)> fileItemWithLabel;               // background; prunes gone files
    std::function<std::vector<std::pair<std::string, FileNodes>>(const std::string&)> searchLabels;  // background
    std::function<PersonImages()> screenShots;       // the screenshot collector's list ("截图")
    // The moments shuffle's random source: any value, taken modulo the count left (arc4random's role).
    std::function<std::uint32_t()> random;
  };

  // The original dates of the library's images (called on the main thread).
  using ImageDates = std::function<std::vector<platform::Date>()>;
  // The library's image nodes (called on the main thread).
  using ImageNodes = std::function<std::vector<std::shared_ptr<KyFSImageItem>>()>;

  // The one engine, over the program's models; made on first use.
  static KyFindImageSearchEngine& sharedSearchEngine();
  // The program's sources (the shared models and services).
  static Sources standardSources();

  explicit KyFindImageSearchEngine(Sources sources);
  // Only dates (the calendar's month query): each date stands for an image at "/<n>.jpg".
  explicit KyFindImageSearchEngine(ImageDates imageDates);
  // Only image nodes.
  explicit KyFindImageSearchEngine(ImageNodes imageNodes);
  ~KyFindImageSearchEngine();
  KyFindImageSearchEngine(const KyFindImageSearchEngine&) = delete;
  KyFindImageSearchEngine& operator=(const KyFindImageSearchEngine&) = delete;

  // --- Home-page sections ---
  // Moments: memory-album days (titled by festival or date, one per title), cities and persons, shuffled; at most 11.
  void momentDataSourceForFindHomePagewithBlock(std::function<void(KyFindImagesDataBeans)> complete);
  // The 10 days with the most images, most first (kind 2, file nodes without svg).
  void getMoreDateDataSourceForHomePageWithCompleteBlock(std::function<void(KyFindImagesDataBeans)> complete);
  // Every city of the places index (kind 3). Nothing at all is delivered when the index has no countries.
  void geoDataSourceForFindHomePagewithBlock(std::function<void(KyFindImagesDataBeans)> complete);
  // At most 10 persons of the people model.
  void figureDataSourceForFindHomePagewithBlock(std::function<void(Persons)> complete);
  // The `count` most frequent scene labels (empty without AVX2); their gone files leave the label store.
  void sceneDataSourceForFindHomePage(int count, std::function<void(std::vector<std::string>)> complete);
  // Design files ("设计稿", one per type of ai, psd, sketch), stickers ("表情包", gif), then "截图" (the
  // screenshot collector's records) when it found any; kind 5.
  void othersDataSourceForFindHomePageWithCompleteBlock(std::function<void(KyFindImagesDataBeans)> complete);

  // --- Search field ---
  // Looks for `text` (normalised to NFC, as typed: case-sensitive, untrimmed) in the images' day texts (with the
  // days of solar festivals whose name contains it), file names, person names, place texts and scene labels.
  // A text starting with a digit matches a day text only where no digit precedes it ("1月1日" is not 11月1日).
  // An empty text delivers an empty result.
  void searchAllDataSourceForHomePageWithInputStr(std::string text, std::function<void(KyFindSearchResult)> complete);

  // --- Calendar ---
  // The distinct day texts "yyyy年M月d日" (user's time zone, no leading zeros) of the images whose day text
  // contains `monthText` (the pop-up passes "2019年3月"), oldest first. An empty answer is an empty list.
  void searchDatePickerIfExistDataByDate(std::string monthText,
                                         std::function<void(std::vector<std::string>)> complete);
  // The image nodes of one day: those whose day text equals `dayText` ("2019年3月5日"), svg files left out, in
  // the library's order. An empty answer is an empty list.
  void searchDateDataBySingleDayStr(std::string dayText, std::function<void(FileNodes)> complete);

  // "yyyy年M月d日" of a date in the user's time zone.
  static std::string dayText(const platform::Date& date);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};
