#pragma once
// Scene labels of the library's images: up to three labels per image from the image-label library (libBrelanSDK),
// kept in "label.sqlite" in the app-group folder "ImageLabel", and the find pages' questions about them (the most
// frequent labels, the images of a label, the labels containing a text).
//
// Labelling runs in passes on the manager's own serial utility-quality queue, one image at a time, after the
// file-system model has finished loading, and only on processors with AVX2. A pass labels the images whose path
// has no row yet: an image has one to three rows (path, label, score), or one row with an empty label and score 0
// when the library kept no label for it. One library object, initialised once, serves a whole pass.
//
// Threads: every operation is safe from any thread. Queries run on the caller's thread and wait for the database
// queue; a pass's statements interleave with them (each image's rows are written in one transaction).
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
class SqliteDatabaseQueue;
struct Bitmap;
}  // namespace platform
class KyFSImageItem;

// One scene label of an image.
struct KyImageLabel {
  std::string label;   // the library's UTF-8 category text
  double score = 0.0;  // the library's score
};

// One object of the image-label library: initialised once, then applied to many pictures. Used by one thread at a
// time.
class KyImageLabeller {
 public:
  virtual ~KyImageLabeller() = default;
  // Reads and compiles the model; 0 when it is ready, the library's result code otherwise.
  virtual int init(const std::string& modelPath) = 0;
  // The labels the library keeps for the picture, best first (possibly none); nothing when the library failed.
  virtual std::optional<std::vector<KyImageLabel>> apply(const platform::Bitmap& picture) = 0;

  // The labeller of libBrelanSDK: the picture goes in as blue, green, red and an unused byte per pixel (transparent
  // pixels over black), three labels at most.
  static std::unique_ptr<KyImageLabeller> createLibraryLabeller();
};

class ImageLabelManager {
 public:
  // Where the manager reads and writes; standardEnvironment() gives the program's.
  struct Environment {
    std::filesystem::path dbPath;  // label.sqlite; empty: no database (every query answers empty)
    std::string modelPath;         // the label model "image_label81.velk"
    std::function<bool()> avx2supported;
    // The paths of the library's images, newest first (the file-system model's totalImages).
    std::function<std::vector<std::filesystem::path>()> totalImagePaths;
    // The picture the library labels: a thumbnail of at most 500 x 500 pixels; nothing when none can be made.
    std::function<std::optional<platform::Bitmap>(const std::filesystem::path&)> thumbnail;
    std::function<std::unique_ptr<KyImageLabeller>()> makeLabeller;
  };
  struct LabelFiles {
    std::string label;
    std::vector<std::shared_ptr<KyFSImageItem>> items;
  };

  static Environment standardEnvironment();
  // The program's manager, created on first use over standardEnvironment(): opens the database (replacing a
  // damaged one) and starts a pass at every Ky_FileSystemFinishLoadingNotification. Never destroyed.
  static ImageLabelManager& sharedInstance();
  // At the program's end: when the shared manager exists, no further pass starts and the running one ends with
  // its current image; returns once it has. Does not create the manager.
  static void endSharedInstance();
  // Writes the debug line "Singleton".
  void operation();

  // A manager over `environment` (tests); observes the default notification centre like the shared one.
  explicit ImageLabelManager(Environment environment);
  ImageLabelManager(const ImageLabelManager&) = delete;
  ImageLabelManager& operator=(const ImageLabelManager&) = delete;
  // Ends the running pass (after its current image) and waits for it.
  ~ImageLabelManager();

  // --- Queries (each waits for the database queue) ---
  // The `count` most frequent real labels (score > 0), most frequent first; rows of deleted files still count.
  std::vector<std::string> topLabels(int count);
  // The distinct paths carrying `label`, whether or not the files still exist; nothing for an empty label.
  std::optional<std::vector<std::string>> filesPathWithLabel(const std::string& label);
  // File nodes of the existing files carrying `label`; every row of a path whose file is gone is deleted.
  // Nothing for an empty label.
  std::optional<std::vector<std::shared_ptr<KyFSImageItem>>> fileItemWithLabel(const std::string& label);
  // Every real label containing `text` (exact, case-sensitive substring), in the database's order, each with its
  // files as fileItemWithLabel gives them (possibly none). Empty for an empty text or no match.
  std::vector<LabelFiles> searchLabels(const std::string& text);
  // The labels of one picture through a library object made for this call; nothing for no picture, a model that
  // cannot be loaded or a failed labelling.
  std::optional<std::vector<KyImageLabel>> imageLabels(const platform::Bitmap* picture);

  const std::filesystem::path& dbPath() const { return env_.dbPath; }
  // The database queue of label.sqlite; null when the database could not be opened.
  const std::shared_ptr<platform::SqliteDatabaseQueue>& dbqueue() const { return dbqueue_; }
  // The program's resource folder joined with `name`.
  static std::string resPath(const std::string& name);

  // --- Labelling ---
  // Starts a pass unless the processor lacks AVX2, a pass is queued or running (the request is dropped), or the
  // manager has ended. Starting clears `stop`. Returns at once.
  void start();
  // The finish-loading observer: start().
  void imageManagerLoaded();
  // Ends the running pass: the image it takes next is the last it handles.
  void stoprunning();
  bool stop() const { return stop_.load(); }
  void setStop(bool v) { stop_.store(v); }
  // A pass is queued or running.
  bool started() const;
  // Returns once the pass queued or running at the call has ended (at once without one).
  void waitForPass() const;

 private:
  void openDatabase();
  void initDB();
  void runPass();
  // Whether the path has rows; nothing when the database cannot answer.
  std::optional<bool> isLabelled(const std::string& path);
  void storeLabels(const std::string& path, const std::vector<KyImageLabel>& labels);
  // The paths of rows carrying `label` (one per path).
  std::vector<std::string> pathsWithLabel(const std::string& label);
  std::vector<std::shared_ptr<KyFSImageItem>> existingItems(const std::vector<std::string>& paths);
  void end();

  const Environment env_;
  const platform::DispatchQueue labelQueue_;
  std::shared_ptr<platform::SqliteDatabaseQueue> dbqueue_;  // set in the constructor, then fixed; null: no database
  platform::NotificationCenter::Token observer_{};
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  mutable std::mutex startedMutex_;  // guards started_
  bool started_ = false;
};
