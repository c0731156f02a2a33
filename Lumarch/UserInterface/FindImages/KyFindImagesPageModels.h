#pragma once
// The find pages' logic without widgets: the home page's six sections and how engine results fill and prune them,
// the stack of pages laid over the home page, the numbering of searches, the suggestion list's sections, the result
// page's type tabs and lists. Images are plain data (a path and the library's node, passed through untouched),
// so everything here is exercised headless and the widgets only draw what it answers. Main thread only, except
// `KyFindImagesHomeSections::pruned`, which works on a snapshot and may run on any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KyFSImageItem;

// Posted (no object) on the main thread when the home page's sections or the search history changed.
inline constexpr const char* Ky_FindImagesDataClusterNotification = "Ky_FindImagesDataClusterNotification";

// One image of a find result: its file's path and the library's node for it, which the pages hand to the grid, the
// viewer and the trash as they got it (null in tests).
struct KyFindImagesImage {
  std::string path;
  std::shared_ptr<KyFSImageItem> node;
  bool operator==(const KyFindImagesImage& other) const { return path == other.path; }
};
using KyFindImagesImages = std::vector<KyFindImagesImage>;

// A tile of the moments, places or others section: its text and its images. A place group's images are its
// cluster's; `isPlace` marks them (a city among the moments is one too).
struct KyFindImagesGroup {
  std::string labelTitle;
  KyFindImagesImages images;
  bool isPlace = false;
};

// A person of the people section: name, the avatar's image and the person's images in order.
struct KyFindImagesPerson {
  std::string name;
  KyFindImagesImage avatar;
  KyFindImagesImages images;
};

// The home page's sections, by their position in the grid.
enum class KyFindImagesSection : int { History = 0, People = 1, Moments = 2, Places = 3, Scenes = 4, Others = 5 };

// The type keys of a text search, in the order the suggestion list and the tabs show them.
enum class KySearchType : int { Figure = 0, Moment = 1, Geo = 2, Scene = 3, File = 4 };
inline constexpr KySearchType kKySearchTypeOrder[] = {KySearchType::Figure, KySearchType::Moment, KySearchType::Geo,
                                                      KySearchType::Scene, KySearchType::File};

// One entry of a text search: its title (a name, a day text, a place text, a scene label) and its image lists: one
// per person bearing the name, one per place cluster (with the cluster's city), one list for the other types.
struct KyFindImagesEntryList {
  KyFindImagesImages images;
  std::string city;  // places only
};
struct KyFindImagesEntry {
  std::string title;
  std::vector<KyFindImagesEntryList> lists;
  // The entry's images: all its lists in order, each file once (a name or place shared by several persons or
  // clusters shows all their images).
  KyFindImagesImages images() const;
};
// A text search's answer: only the types that matched, each with a non-empty list of entries.
using KyFindImagesSearchResult = std::map<KySearchType, std::vector<KyFindImagesEntry>>;

// Where the home page's sections come from: the find engine's home-page requests, each answering once on the main
// thread (nullopt: no answer). Unset requests leave their sections empty.
struct KyFindImagesHomeSource {
  template <class T>
  using Request = std::function<void(std::function<void(std::optional<T>)> done)>;
  std::function<std::vector<std::string>()> history;  // the stored search texts, newest first
  std::function<void()> clearHistory;                 // the history header's clear button
  std::function<void(const std::string&)> addHistory;  // a text sent with Enter
  Request<std::vector<KyFindImagesPerson>> people;
  Request<std::vector<KyFindImagesGroup>> places;
  Request<std::vector<KyFindImagesGroup>> moments;
  Request<std::vector<KyFindImagesGroup>> moreDates;
  std::function<void(int count, std::function<void(std::optional<std::vector<std::string>>)> done)> scenes;
  Request<std::vector<KyFindImagesGroup>> others;
  // The text search of the find field's pages.
  std::function<void(const std::string& text, std::function<void(KyFindImagesSearchResult)> done)> search;
  // The images of a scene label (asked when its tile is opened).
  std::function<KyFindImagesImages(const std::string& label)> labelImages;
  // Whether the face analysis is done (the people are then asked for again while the section is empty).
  std::function<bool()> faceAnalysisDone;
};

// The home page's data: six sections always, in this order, each possibly empty. An empty section takes no room
// (no header, no insets), so a later section never hides behind an empty one.
class KyFindImagesHomeSections {
 public:
  static constexpr int kSectionCount = 6;
  static constexpr std::size_t kMomentsLimit = 10;  // the moments kept when topping a non-empty list up
  static constexpr int kSceneCount = 15;            // the scene labels asked for

  static std::string titleForSection(int section);
  int countOfSections() const { return kSectionCount; }
  std::size_t numberOfItems(int section) const;
  bool isEmpty(int section) const { return numberOfItems(section) == 0; }

  // Starts the fill in the page's order: history, people, places, moments (topped up with more dates), scenes,
  // others. Answers arriving after `alive` expired are dropped (the page went).
  void fill(const KyFindImagesHomeSource& source, std::weak_ptr<void> alive);
  void refreshHistory(const KyFindImagesHomeSource& source);

  // Fills, as the engine's answers arrive (on the main thread, in any order). A missing answer (nullopt) leaves the
  // section as it was. Each change calls the change callback once.
  void setHistory(std::vector<std::string> texts);
  void setPeople(std::optional<std::vector<KyFindImagesPerson>> people);
  void setPlaces(std::optional<std::vector<KyFindImagesGroup>> places);
  // The moments answer: appended (and cut to the first ten) when the section has entries, else taken as delivered.
  // True when more dates should be asked for (the answer held nine entries or fewer, a missing one included).
  bool setMoments(std::optional<std::vector<KyFindImagesGroup>> moments);
  // The more-dates answer, by the same rule as the moments.
  void addMoreDates(std::optional<std::vector<KyFindImagesGroup>> moreDates);
  void setScenes(std::optional<std::vector<std::string>> labels);
  void addOthers(std::optional<std::vector<KyFindImagesGroup>> others);

  const std::vector<std::string>& history() const { return history_; }
  const std::vector<KyFindImagesPerson>& people() const { return people_; }
  const std::vector<KyFindImagesGroup>& moments() const { return moments_; }
  const std::vector<KyFindImagesGroup>& places() const { return places_; }
  const std::vector<std::string>& scenes() const { return scenes_; }
  const std::vector<KyFindImagesGroup>& others() const { return others_; }

  // A tile's text: the history text, the person's name, the group's title or the scene label; "" out of range.
  std::string tileText(int section, std::size_t item) const;
  // The images a tile opens (moments, places, others, people); empty for texts and out of range.
  KyFindImagesImages tileImages(int section, std::size_t item) const;
  // The last people tile stands for "more people" (with one person, that one).
  bool isMorePeopleTile(int section, std::size_t item) const;

  // Layout, in points: zero header and insets for an empty section.
  struct Insets {
    double top = 0, left = 0, bottom = 0, right = 0;
  };
  double headerHeight(int section) const { return isEmpty(section) ? 0 : 30; }
  Insets sectionInsets(int section) const;
  static double lineSpacing(int section) { return section == 1 ? 25 : 15; }
  static double interitemSpacing(int section) { return section == 1 ? 20 : 10; }
  // A text tile's width: the text's measured width plus 30, at most 200.
  static double tileWidth(double measuredTextWidth);
  // A tile's size; `measure` gives a text's width with the tile's font.
  struct Size {
    double width = 0, height = 0;
  };
  Size tileSize(int section, std::size_t item, const std::function<double(const std::string&)>& measure) const;
  // Only sections 2 (calendar) and 3 (map) show their header's button; only the history shows the clear button.
  static bool showsSectionButton(int section) { return section == 2 || section == 3; }
  static bool showsClearButton(int section) { return section == 0; }

  // Pruning after the file system finished loading: copies of the people, moments, places and others without the
  // images whose files are gone (`exists` false). Files inside a photos library are never counted gone. People go
  // with their avatar's file; groups stay even when emptied. Works on the copies only, so it may run off the main
  // thread on a snapshot (a copy of this object); `applyPruned` swaps the copies in on the main thread.
  // An engine answer that arrived while the copy was filtered is newer than the copy: that list stays and only
  // loses the files the filtering found gone.
  struct Revisions {
    std::uint64_t people = 0, moments = 0, places = 0, others = 0;
  };
  struct Pruned {
    std::vector<KyFindImagesPerson> people;
    std::vector<KyFindImagesGroup> moments, places, others;
    std::set<std::string> gone;  // the paths found gone
    Revisions revisions;         // of the lists the copies were made from
  };
  Pruned pruned(const std::function<bool(const std::string& path)>& exists) const;
  void applyPruned(Pruned pruned);
  static bool isGone(const std::string& path, const std::function<bool(const std::string&)>& exists);

  // Face analysis moved on: with no people yet, asks for them again once the analysis is done (true), else only
  // tells the page to redraw.
  bool onFaceClusterProgress(bool analysisDone);

  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  void changed() const;
  void topUpMoments(std::vector<KyFindImagesGroup> moments);

  std::vector<std::string> history_;
  std::vector<KyFindImagesPerson> people_;
  std::vector<KyFindImagesGroup> moments_;
  std::vector<KyFindImagesGroup> places_;
  std::vector<std::string> scenes_;
  std::vector<KyFindImagesGroup> others_;
  Revisions revisions_;
  std::function<void()> onChange_;
};

// The pages laid over the home page, newest last; a page may hold pages of its own (a suggestion page that opened a
// details page). Pages are named by ids the stack hands out; the widgets keep the id of each view they add.
class KyFindImagesPageStack {
 public:
  enum class Kind { Details, Person, Suggestions, Results, Map, Day };
  struct Page {
    int id = 0;
    Kind kind = Kind::Details;
    std::vector<Page> children;
  };

  // Adds a page over the home page (parent 0) or over the page `parent`; its id, or 0 when there is no such parent.
  int push(Kind kind, int parent = 0);
  // Back: the newest child of the newest page when it has one, else the newest page. The id taken off, or nothing
  // when the stack is empty: then the find page itself closes.
  std::optional<int> back();

  // The suggestion or result page for a new text. The newest page of that kind is reused; other pages before it
  // are taken off, the first page of that kind found is kept (its own pages go: a new text closes what an earlier
  // suggestion opened) and put on top; without one a new page is made.
  struct SearchPage {
    int id = 0;
    bool reused = false;       // the page kept its place on top
    bool created = false;      // a new page was made
    std::vector<int> removed;  // pages taken off (their own pages with them)
  };
  SearchPage showSearchPage(Kind kind);

  // Takes off the pages opened over `id` (a suggestion page's details pages); their ids.
  std::vector<int> clearChildren(int id);
  // Everything goes (the find page closes).
  void clear() { pages_.clear(); }

  const std::vector<Page>& pages() const { return pages_; }
  const Page* top() const { return pages_.empty() ? nullptr : &pages_.back(); }
  // The page back would take off (the newest child of the newest page, else that page), or null.
  const Page* backTarget() const;
  const Page* find(int id) const;
  bool empty() const { return pages_.empty(); }

 private:
  Page* findMutable(int id, std::vector<Page>& in);
  int nextId_ = 1;
  std::vector<Page> pages_;
};

// Numbers the searches of a page: an answer belongs to the newest request only; older answers arriving later are
// dropped.
class KyFindImagesSearchSequence {
 public:
  std::uint64_t next() { return ++newest_; }
  bool isCurrent(std::uint64_t ticket) const { return ticket == newest_; }
  // Makes every outstanding answer stale (the page went or a newer kind of request superseded them).
  void invalidate() { ++newest_; }

 private:
  std::uint64_t newest_ = 0;
};


std::string KySearchTypeTitle(KySearchType type);     // "人物", "时刻", "地点", "场景", "文件"
std::string KySearchTypeIconName(KySearchType type);  // the tab icon's image name
std::optional<KySearchType> KySearchTypeFromTitle(const std::string& title);

// The suggestion list: one section per matching type in the fixed order, every entry shown.
class KyFindImagesSuggestions {
 public:
  struct Section {
    KySearchType type;
    std::vector<KyFindImagesEntry> entries;
  };
  // A new request; its ticket goes with the search and comes back with its answer.
  std::uint64_t request(const std::string& text);
  // The answer to `ticket`; false (and nothing changes) when a newer request was made meanwhile.
  bool deliver(std::uint64_t ticket, const KyFindImagesSearchResult& result);
  void cancelPending() { sequence_.invalidate(); }

  const std::string& inputStr() const { return inputStr_; }
  const std::vector<Section>& sections() const { return sections_; }
  bool showsNoResult() const { return delivered_ && sections_.empty(); }

  // A suggestion cell: title, count text ("%ld张"), cover (the last image) and the images it opens.
  struct Item {
    std::string title;
    std::string countText;
    std::optional<KyFindImagesImage> cover;
    KyFindImagesImages images;
    bool isPerson = false;
    bool placeStyle = false;  // opens the details page in the place style
  };
  Item item(std::size_t section, std::size_t index) const;

 private:
  KyFindImagesSearchSequence sequence_;
  std::string inputStr_;
  std::vector<Section> sections_;
  bool delivered_ = false;
};

// The result page's type tabs: one per matching type, in the suggestion order, with the number of entries.
class KyFindImagesResultTabs {
 public:
  struct Tab {
    KySearchType type;
    std::string title;
    std::string countText;
    std::string iconName;
  };
  void clear() { tabs_.clear(); }
  void refresh(const KyFindImagesSearchResult& result);
  const std::vector<Tab>& tabs() const { return tabs_; }
  // The type of the tab at `index`; files beyond the tabs.
  KySearchType typeAt(std::size_t index) const;
  std::size_t lastSelectedIndex() const { return lastSelectedIndex_; }
  void select(std::size_t index) { lastSelectedIndex_ = index; }

 private:
  std::vector<Tab> tabs_;
  std::size_t lastSelectedIndex_ = 0;
};

// The result page's data: the tabs, the entries of the selected type (one section each) and their images, the
// selection's records for trash, copy and grading, and the browse list of an opened image.
class KyFindImagesResults {
 public:
  struct IndexPath {
    std::size_t section = 0, item = 0;
    bool operator==(const IndexPath&) const = default;
  };

  std::uint64_t request(const std::string& text);
  // The answer to `ticket`; false when a newer request was made meanwhile. The tab at the same position stays
  // selected; the click memory is forgotten.
  bool deliver(std::uint64_t ticket, KyFindImagesSearchResult result);
  // A tab click: shows that tab's type.
  void selectTab(std::size_t index);

  const std::string& inputStr() const { return inputStr_; }
  const KyFindImagesResultTabs& tabs() const { return tabs_; }
  KySearchType currentSearchType() const { return currentType_; }
  const std::vector<KyFindImagesEntry>& entries() const { return entries_; }
  bool showsNoResult() const { return entries_.empty(); }

  std::size_t numberOfSections() const { return entries_.size(); }
  KyFindImagesImages sectionImages(std::size_t section) const;
  std::size_t numberOfItems(std::size_t section) const { return sectionImages(section).size(); }
  std::optional<KyFindImagesImage> image(IndexPath path) const;
  // The section header: title and image count.
  std::string headerTitle(std::size_t section) const;
  std::size_t headerCount(std::size_t section) const { return numberOfItems(section); }

  // The records of the selected index paths, in order (unknown paths skipped).
  KyFindImagesImages imagesAt(const std::vector<IndexPath>& selection) const;
  // Copy-day: all images of the section of the record at `path`.
  KyFindImagesImages dayImages(IndexPath path) const { return sectionImages(path.section); }
  // Opening an image: the browse list is its own section; remembers the click.
  KyFindImagesImages browseListForOpening(IndexPath path);
  void setLastClickedIndexPath(IndexPath path) { lastClicked_ = path; }
  std::optional<IndexPath> lastClickedIndexPath() const { return lastClicked_; }

  // After trashing: each trashed record leaves the entry of the section it was selected in. Sections stay (maybe
  // empty); the tab counts stay as they were. `trashed` are the records actually moved to the trash.
  void removeTrashed(const std::vector<IndexPath>& selection, const KyFindImagesImages& trashed);

 private:
  void showType(KySearchType type);

  KyFindImagesSearchSequence sequence_;
  std::string inputStr_;
  KyFindImagesSearchResult all_;
  KyFindImagesResultTabs tabs_;
  KySearchType currentType_ = KySearchType::File;
  std::vector<KyFindImagesEntry> entries_;
  std::optional<IndexPath> lastClicked_;
};
