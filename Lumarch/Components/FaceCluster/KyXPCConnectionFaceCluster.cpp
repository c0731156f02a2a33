#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <unordered_set>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/MainThread.h"

namespace {

constexpr const char* kFaceInfoKeyFormat = "f_info_v2_";
constexpr const char* kFamiliarPrefix = "familiar_key_";
constexpr const char* kKeyPhotoPrefix = "face_cluster_key_photo_";
constexpr const char* kDisplayNamePrefix = "face_cluster_label_displayname_";

std::string faceInfoKey(std::uint64_t inode) { return kFaceInfoKeyFormat + std::to_string(inode); }
std::string familiarKey(std::int32_t label) { return kFamiliarPrefix + std::to_string(label); }
std::string keyPhotoKey(std::int32_t label) { return kKeyPhotoPrefix + std::to_string(label); }

KyXPCConnectionFaceCluster::Environment withDefaults(KyXPCConnectionFaceCluster::Environment env) {
  if (!env.imageFiles) {
    env.imageFiles = [] {
      auto& fs = KyFSManager::sharedManager();
      auto lib = fs.libraryImages();
      auto other = fs.allImagesExceptLibrary();
      return KyFSImageItem::imageFilesForFaceCluster(lib ? *lib : KyXPCConnectionFaceCluster::ImageFiles{},
                                                     other ? *other : KyXPCConnectionFaceCluster::ImageFiles{});
    };
  }
  if (!env.isLoading) env.isLoading = [] { return KyFSManager::sharedManager().isLoading(); };
  if (!env.totalImageCount) {
    env.totalImageCount = [] {
      auto all = KyFSManager::sharedManager().totalImages();
      return all ? all->size() : std::size_t{0};
    };
  }
  return env;
}

bool inLabelRange(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Labels are 32-bit; a stored value beyond that range is no label and equals none (narrowed, it would).
bool sameLabel(std::int64_t a, std::int64_t b) { return inLabelRange(a) && inLabelRange(b) && a == b; }

}  // namespace

void KyFaceClusterRegisterClasses() {
  KyFaceTransferRegisterClasses();
  KyFigureModelsRegisterClasses();
  KyFaceGroupRegisterClasses();
}

std::shared_ptr<KyXPCConnectionFaceCluster> KyXPCConnectionFaceCluster::sharedConnection() {
  return KyXPCConnectionBase::sharedConnection<KyXPCConnectionFaceCluster>();
}

KyXPCConnectionFaceCluster::KyXPCConnectionFaceCluster() : KyXPCConnectionFaceCluster(Environment{}) {}

KyXPCConnectionFaceCluster::KyXPCConnectionFaceCluster(Environment environment)
    : env_(withDefaults(std::move(environment))) {
  // Without them every face record from the service or the store would fail to decode.
  KyFaceClusterRegisterClasses();
  auto& shared = KyUserDefaults::standardUserDefaults();
  auto& standard = platform::UserDefaults::standardUserDefaults();
  // The state once lived in the program's own suite: move it to the shared suite once, then mark it moved.
  const std::int64_t old = standard.integerForKey(KyPrefFaceClusterState);
  if (old != KyFaceClusterStateNeverSet) {
    shared.setInteger(old, KyPrefFaceClusterState);
    standard.setInteger(KyFaceClusterStateNeverSet, KyPrefFaceClusterState);
  }
  const bool enabled = KySetting::sharedInstance().faceClusterEnabled();
  shared.setBool(enabled, Preference_FaceClusterEnabled);
  (void)shared.synchronize();  // the service reads both at once when it starts
  const std::int64_t s = shared.integerForKey(KyPrefFaceClusterState);
  std::int64_t state = s == KyFaceClusterStateNeverSet ? KyFaceClusterNotDetermined : s;
  if (enabled && state == KyFaceClusterNotDetermined) state = KyFaceClusterPause;
  // Not yet visible to anyone: set without telling.
  state_.setSilently(state);
  isPending_.setSilently(true);
  const auto v = KyDatabaseManager::sharedDB().objectForKey(kResultVersionKey);
  if (auto n = v.asUInt64()) version_.setSilently(*n);
}

KyXPCConnectionFaceCluster::~KyXPCConnectionFaceCluster() {
  for (auto t : observers_) platform::NotificationCenter::defaultCenter().removeObserver(t);
  std::shared_ptr<platform::ipc::Connection> c;
  {
    std::lock_guard lock(mu_);
    c = std::move(connection_);
  }
  if (c) c->invalidate();
}

void KyXPCConnectionFaceCluster::start() {
  buildConnection();
  std::weak_ptr<KyXPCConnectionFaceCluster> weak =
      std::static_pointer_cast<KyXPCConnectionFaceCluster>(shared_from_this());
  auto& center = platform::NotificationCenter::defaultCenter();
  global_queue().sync([&] {
    observers_.push_back(center.addObserver(Ky_FileSystemFinishLoadingNotification, nullptr,
                                            [weak](const platform::Notification&) {
                                              if (auto self = weak.lock()) self->fileSystemFinishLoading();
                                            }));
  });
  // The debug context of this program registers nothing, so the diagnostic action `test` stays unregistered.
  observers_.push_back(center.addObserver(D_AUTH_URL_CHANGED, nullptr, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->updatePathAuth();
  }));
}

// --- Connection ---

void KyXPCConnectionFaceCluster::buildConnection() {
  {
    std::lock_guard lock(mu_);
    if (connection_ || ended_.load()) return;
  }
  auto c = platform::ipc::Connection::createWithServiceName(env_.serviceName, env_.serviceOptions);
  if (!c) {
    KyLogError("face cluster: no connection to %s", env_.serviceName.c_str());
    return;
  }
  std::weak_ptr<KyXPCConnectionFaceCluster> weak =
      std::static_pointer_cast<KyXPCConnectionFaceCluster>(shared_from_this());
  c->setRemoteObjectInterface(FaceClusterInterface());
  c->setExportedInterface(FaceClusterClientExportedInterface());
  c->setExportedObject(std::make_shared<FaceClusterCallBackExporter>(std::weak_ptr<FaceClusterCallBack>(
      std::static_pointer_cast<FaceClusterCallBack>(std::static_pointer_cast<KyXPCConnectionFaceCluster>(
          shared_from_this())))));
  std::weak_ptr<platform::ipc::Connection> weakConnection = c;
  auto broke = [weak, weakConnection] {
    global_queue().async([weak, weakConnection] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<platform::ipc::Connection> replaced;
      {
        std::lock_guard lock(self->mu_);
        // Only the connection in use is rebuilt; a report of one already replaced (or let go, so that both are
        // null) changes nothing.
        const auto broken = weakConnection.lock();
        if (!broken || self->connection_ != broken) return;
        KyLogWarn("face cluster: the connection to %s broke: %s", self->env_.serviceName.c_str(),
                  broken->lastError().description().c_str());
        replaced = std::move(self->connection_);
        self->remote_.reset();
      }
      // A message sent between the break and this block may have connected the old one again; close it, so the
      // service never keeps reporting to a connection nobody reads.
      replaced->invalidate();
      // The pause goes to the main queue before the new connection exists, so that whatever the service reports
      // on it lands after the pause and is what the mirror keeps.
      self->connectionBroke();
      self->buildConnection();
    });
  };
  c->setInterruptionHandler(broke);
  c->setInvalidationHandler(broke);
  {
    std::lock_guard lock(mu_);
    connection_ = c;
    remote_ = std::make_shared<FaceClusterRemote>(c);
  }
  c->resume();
}

void KyXPCConnectionFaceCluster::connectionBroke() {
  onMain([](KyXPCConnectionFaceCluster& self) {
    if (self.state() == KyFaceClusterInProcess) self.setState(KyFaceClusterPause);
  });
}

void KyXPCConnectionFaceCluster::resetXPCConnection() {
  std::shared_ptr<platform::ipc::Connection> old;
  {
    std::lock_guard lock(mu_);
    old = std::move(connection_);
    remote_.reset();
  }
  // The old one's handlers find it replaced and do nothing.
  if (old) old->invalidate();
  buildConnection();
}

void KyXPCConnectionFaceCluster::terminalXPC() {
  std::shared_ptr<platform::ipc::Connection> old;
  {
    std::lock_guard lock(mu_);
    ended_.store(true);
    old = std::move(connection_);
    remote_.reset();
  }
  if (!old) return;
  // The peer of our socket in the private runtime folder is the service this program started or joined.
  const pid_t service = old->processIdentifier();
  old->invalidate();
  if (service > 0 && service != ::getpid() && ::kill(service, SIGTERM) != 0)
    KyLogWarn("face cluster: cannot end the service %d: %s", static_cast<int>(service), std::strerror(errno));
}

void KyXPCConnectionFaceCluster::invalidate() {
  if (auto c = connectionForTesting()) c->invalidate();
}

void KyXPCConnectionFaceCluster::resume() {
  if (auto c = connectionForTesting()) c->resume();
}

std::shared_ptr<platform::ipc::Connection> KyXPCConnectionFaceCluster::connectionForTesting() const {
  std::lock_guard lock(mu_);
  return connection_;
}

std::shared_ptr<FaceCluster> KyXPCConnectionFaceCluster::remote() const {
  std::lock_guard lock(mu_);
  return remote_;
}

bool KyXPCConnectionFaceCluster::isLoadingNow() const { return env_.isLoading && env_.isLoading(); }

void KyXPCConnectionFaceCluster::onMain(std::function<void(KyXPCConnectionFaceCluster&)> block) {
  std::weak_ptr<KyXPCConnectionFaceCluster> weak =
      std::static_pointer_cast<KyXPCConnectionFaceCluster>(shared_from_this());
  platform::DispatchQueue::main().async([weak, block = std::move(block)] {
    if (auto self = weak.lock()) block(*self);
  });
}

// --- Mirrored values ---

namespace {
void requireMain() {
  if (!platform::isMainThread()) KyLogError("face cluster: a mirrored value was set off the main thread");
}
}  // namespace

void KyXPCConnectionFaceCluster::setState(std::int64_t v) { requireMain(); state_.set(v); }
void KyXPCConnectionFaceCluster::setIsPending(bool v) { requireMain(); isPending_.set(v); }
void KyXPCConnectionFaceCluster::setIsNeedFixData(bool v) { requireMain(); isNeedFixData_.set(v); }
void KyXPCConnectionFaceCluster::setMaxPeopelNumber(std::int64_t v) { requireMain(); maxPeopelNumber_.set(v); }
void KyXPCConnectionFaceCluster::setVersion(std::uint64_t v) { requireMain(); version_.set(v); }
namespace {
KyXPCConnectionFaceCluster::PersonsSnapshot snapshotOf(FaceClusterResult v) {
  if (!v) return nullptr;
  return std::make_shared<const KyXPCConnectionFaceCluster::Persons>(std::move(*v));
}
}  // namespace

void KyXPCConnectionFaceCluster::setClusterImages(FaceClusterResult v) {
  requireMain();
  clusterImages_.set(snapshotOf(std::move(v)));
}
void KyXPCConnectionFaceCluster::setFamiliarImages(FaceClusterResult v) {
  requireMain();
  familiarImages_.set(snapshotOf(std::move(v)));
}

void KyXPCConnectionFaceCluster::setDEbugState(std::int64_t state) {
  state_.setSilently(state);
  switch (state) {
    case KyFaceClusterNotDetermined: KyLogDebug("face cluster state KyFaceClusterNotDetermined"); break;
    case KyFaceClusterInProcess: KyLogDebug("face cluster state KyFaceClusterInProcess"); break;
    case KyFaceClusterPause: KyLogDebug("face cluster state KyFaceClusterPause"); break;
    case KyFaceClusterDone: KyLogDebug("face cluster state KyFaceClusterDone"); break;
    default: break;
  }
  KyUserDefaults::standardUserDefaults().setInteger(state, KyPrefFaceClusterState);
  platform::NotificationCenter::defaultCenter().post(KyNFaceClusterProgressUpdated);
}

void KyXPCConnectionFaceCluster::postProgressQueued() {
  platform::DispatchQueue::main().async(
      [] { platform::NotificationCenter::defaultCenter().post(KyNFaceClusterProgressUpdated); });
}

void KyXPCConnectionFaceCluster::postFamiliarQueued() {
  platform::DispatchQueue::main().async(
      [] { platform::NotificationCenter::defaultCenter().post(KyNFaceClusterFamiliarUpdated); });
}

// --- Splitting the image files ---

KyXPCConnectionFaceCluster::ImageFiles KyXPCConnectionFaceCluster::FaceClusterSplitImageFiles(
    const ImageFiles& files, Images* withFaces, ImageFiles* untreated, ImageFiles* tracked) {
  ImageFiles dataErrors;
  for (const auto& file : files) {
    if (!file) continue;
    auto m = std::make_shared<KyImageItemModel>(file);
    std::shared_ptr<KyImageFaceInfo> info = std::dynamic_pointer_cast<KyImageFaceInfo>(file->imageFaceInfo());
    if (info)
      m->setImageFaceInfo(info);
    else
      info = KyImageItemModelFace::faceInfo(*m);  // the stored record, read on first access
    if (!info) {
      info = std::make_shared<KyImageFaceInfo>();
      m->setImageFaceInfo(info);
    }
    const std::size_t features = info->faceFeatures().size();
    const auto ids = info->faceIDs();
    const std::size_t labels = ids ? ids->size() : 0;
    if (info->faceInfo() != 0 && features == labels) {
      if (features >= 1) {
        if (withFaces) withFaces->push_back(m);
        if (tracked) tracked->push_back(file);
      }
      continue;  // analysed without faces: counted only through the excluded count
    }
    if (tracked) tracked->push_back(file);
    if (features >= 1 && labels >= 1 && features != labels)
      dataErrors.push_back(file);
    else if (untreated)
      untreated->push_back(file);
  }
  return dataErrors;
}

std::shared_ptr<FaceTransObject> KyXPCConnectionFaceCluster::freshSplit(const char* operation, bool withTotal) {
  const ImageFiles files = env_.imageFiles ? env_.imageFiles() : ImageFiles{};
  Images withFaces;
  ImageFiles untreated, tracked;
  ImageFiles errors = FaceClusterSplitImageFiles(files, &withFaces, &untreated, &tracked);
  auto object = std::make_shared<FaceTransObject>();
  object->infaceModels = std::move(withFaces);
  object->inDataErrorFiles = std::move(errors);
  object->inUntreatedFiles = std::move(untreated);
  object->fsImages = tracked;
  object->excludeFileCount = static_cast<std::int64_t>(files.size()) - static_cast<std::int64_t>(tracked.size());
  if (withTotal)
    KyLogInfo("%s main process fs total image %zu total images %zu faceModels %zu untreatedFiles %zu errorFiles %zu",
              operation, env_.totalImageCount ? env_.totalImageCount() : std::size_t{0}, files.size(),
              object->infaceModels.size(), object->inUntreatedFiles.size(), object->inDataErrorFiles.size());
  else
    KyLogInfo("%s main process total images %zu faceModels %zu untreatedFiles %zu errorFiles %zu", operation,
              files.size(), object->infaceModels.size(), object->inUntreatedFiles.size(),
              object->inDataErrorFiles.size());
  return object;
}

void KyXPCConnectionFaceCluster::sendWithFreshSplit(SendKind kind) {
  std::weak_ptr<KyXPCConnectionFaceCluster> weak =
      std::static_pointer_cast<KyXPCConnectionFaceCluster>(shared_from_this());
  global_queue().async([weak, kind] {
    auto self = weak.lock();
    if (!self) return;
    const char* names[] = {"-[KyXPCConnectionFaceCluster loadPreviousFaceClusterData]",
                           "-[KyXPCConnectionFaceCluster fileSystemFinishLoading]",
                           "-[KyXPCConnectionFaceCluster startFaceClusterIfFileSystemLoaded]",
                           "-[KyXPCConnectionFaceCluster resumeFaceCluster]"};
    auto object = self->freshSplit(names[static_cast<int>(kind)], kind == SendKind::FinishLoading);
    auto r = self->remote();
    if (!r) return;  // no connection could be made: the call is lost, as any undeliverable call
    const bool loading = self->isLoadingNow();
    switch (kind) {
      case SendKind::LoadPrevious: r->loadPreviousFaceClusterData(loading, object); break;
      case SendKind::FinishLoading: r->fileSystemFinishLoading(loading, object); break;
      case SendKind::Start: r->startFaceClusterIfFileSystemLoaded(loading, object); break;
      case SendKind::Resume: r->resumeFaceCluster(loading, object); break;
    }
  });
}

// --- Service calls ---

void KyXPCConnectionFaceCluster::loadPreviousFaceClusterData() {
  if (isLoadingNow()) setIsPending(true);
  sendWithFreshSplit(SendKind::LoadPrevious);
}

void KyXPCConnectionFaceCluster::fileSystemFinishLoading() { sendWithFreshSplit(SendKind::FinishLoading); }

void KyXPCConnectionFaceCluster::startFaceClusterIfFileSystemLoaded() { sendWithFreshSplit(SendKind::Start); }

void KyXPCConnectionFaceCluster::resumeFaceCluster() {
  setState(KyFaceClusterInProcess);
  setIsPending(false);
  sendWithFreshSplit(SendKind::Resume);
}

void KyXPCConnectionFaceCluster::suspendFaceCluster() {
  if (auto r = remote()) r->suspendFaceCluster();
}

void KyXPCConnectionFaceCluster::updatePathAuth() {
  if (auto r = remote()) r->updatePathAuth();
}

void KyXPCConnectionFaceCluster::test() {
  std::weak_ptr<KyXPCConnectionFaceCluster> weak =
      std::static_pointer_cast<KyXPCConnectionFaceCluster>(shared_from_this());
  global_queue().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto object = std::make_shared<FaceTransObject>();
    object->inDataErrorFiles = FaceClusterSplitImageFiles(self->env_.imageFiles(), nullptr, nullptr, nullptr);
    if (auto r = self->remote()) r->testme(object);
  });
}

std::pair<std::string, std::string> KyXPCConnectionFaceCluster::familyKeyRange(const std::string& prefix) {
  // Keys sort byte-wise, so "f_info_v2_99999999" < "f_info_v2_999999999" < "f_info_v2_" + '9' + 1: a numeric
  // end bound would leave the records of longer numbers behind.
  std::string to = prefix;
  if (!to.empty()) to.back() = static_cast<char>(static_cast<unsigned char>(to.back()) + 1);
  return {prefix, to};
}

void KyXPCConnectionFaceCluster::cleanFaceClusterResultFinish(std::function<void()> finish) {
  if (!platform::isMainThread()) {
    onMain([finish = std::move(finish)](KyXPCConnectionFaceCluster& self) mutable {
      self.cleanFaceClusterResultFinish(std::move(finish));
    });
    return;
  }
  totalImageCount_ = 0;
  extractedImageCount_ = 0;
  setClusterImages(std::nullopt);
  setFamiliarImages(std::nullopt);
  setIsPending(true);
  postProgressQueued();
  // The people model and the saved group photos are main-thread objects: cleared here, before the service is asked
  // to start again (the connection queue below runs after this returns).
  KyFigureModelManager::figureModelManager().clearGroupModels();
  KyFaceGroupManager::faceGroupManager().clearGroupItems();

  std::weak_ptr<KyXPCConnectionFaceCluster> weak =
      std::static_pointer_cast<KyXPCConnectionFaceCluster>(shared_from_this());
  global_queue().async([weak, finish = std::move(finish)] {
    auto self = weak.lock();
    if (!self) return;
    auto& db = KyDatabaseManager::sharedDB();
    db.waitForQueuedWrites();  // a face record still queued must not land after the clean
    for (const char* prefix : {kFaceInfoKeyFormat, kDisplayNamePrefix, kFamiliarPrefix, kKeyPhotoPrefix}) {
      const auto [from, to] = familyKeyRange(prefix);
      (void)db.removeInRangeFromKey(from, to);  // a failure is logged by the store; the analysis restarts anyway
      (void)db.compactRangeFromKey(from, to);
    }
    auto object = self->freshSplit("-[KyXPCConnectionFaceCluster cleanFaceClusterResultFinish:]", false);
    if (auto r = self->remote()) r->cleanFaceClusterResult(self->isLoadingNow(), object, finish);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char digits[32];
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
    const std::uint64_t version = std::stoull(digits);
    db.setObject(platform::Value(version), kResultVersionKey);
    self->onMain([version](KyXPCConnectionFaceCluster& s) { s.setVersion(version); });
  });
}

void KyXPCConnectionFaceCluster::updateClusterImages(FaceClusterResult images) {
  auto r = remote();
  if (r) r->updateClusterImages(images);
  setClusterImages(std::move(images));
  imageModelsClusterFinished();  // the progress notice, queued to the main queue
  KyFigureModelManager::figureModelManager().updateAllFaceLabels();
}

void KyXPCConnectionFaceCluster::removeImageModels(const Images& images) {
  if (state() != KyFaceClusterDone) {
    KyLogWarn("removing images from persons refused: face analysis is not finished (state %lld)",
              static_cast<long long>(state()));
    return;
  }
  const auto current = clusterImages();
  if (images.empty() || !current) return;
  // Each image leaves every person whose label is among its own faces: images of one selection may show
  // different persons, so the first image's faces do not speak for the others.
  Persons result = *current;
  for (auto& person : result) {
    const auto label = labelOfPerson(person);
    if (!label) continue;
    std::erase_if(person, [&](const std::shared_ptr<KyImageItemModel>& m) {
      return m && std::any_of(images.begin(), images.end(), [&](const auto& gone) {
               if (!gone || !m->isEqualToRecord(*gone)) return false;
               auto info = KyImageItemModelFace::faceInfo(*gone);
               const auto ids = info ? info->faceIDs() : nullptr;
               return ids && std::any_of(ids->begin(), ids->end(), [&](std::int64_t id) { return sameLabel(id, *label); });
             });
    });
  }
  updateClusterImages(std::move(result));
}

// --- Queries ---

std::optional<std::int32_t> KyXPCConnectionFaceCluster::labelOfPerson(const KyPersonImages& person) {
  if (person.empty() || !person.front()) return std::nullopt;
  auto& first = *person.front();
  auto info = KyImageItemModelFace::faceInfo(first);
  const auto ids = info ? info->faceIDs() : nullptr;
  const std::int64_t i = first.usingFaceIndex();
  // A person whose first image has no label at its index is skipped by the queries.
  if (!ids || i < 0 || static_cast<std::uint64_t>(i) >= ids->size() || !inLabelRange((*ids)[i])) return std::nullopt;
  return static_cast<std::int32_t>((*ids)[i]);
}

std::optional<KyPersonImages> KyXPCConnectionFaceCluster::getImageModelsWithLabel(std::int32_t label) const {
  const auto current = clusterImages();
  if (!current) return std::nullopt;
  for (const auto& person : *current)
    if (labelOfPerson(person) == label) return person;
  return std::nullopt;
}

KyXPCConnectionFaceCluster::Images KyXPCConnectionFaceCluster::queryGroupPhotoWithLabelArray(
    const std::vector<std::int64_t>& labels) const {
  const auto current = clusterImages();
  if (!current || labels.empty()) return {};
  const KyPersonImages* smallest = nullptr;
  for (std::int64_t label : labels) {
    for (const auto& person : *current) {
      const auto l = labelOfPerson(person);
      if (!l || !sameLabel(*l, label)) continue;
      if (!smallest || person.size() < smallest->size()) smallest = &person;
      break;  // the first person of each label
    }
  }
  if (!smallest) return {};
  Images out;
  std::unordered_set<const KyImageItemModel*> seen;
  for (const auto& m : *smallest) {
    if (!m || !seen.insert(m.get()).second) continue;
    auto info = KyImageItemModelFace::faceInfo(*m);
    const auto ids = info ? info->faceIDs() : nullptr;
    if (!ids || ids->size() < labels.size()) continue;
    const bool all = std::all_of(labels.begin(), labels.end(), [&](std::int64_t l) {
      return std::find(ids->begin(), ids->end(), l) != ids->end();
    });
    if (all) out.push_back(m);
  }
  auto modified = [](const std::shared_ptr<KyImageItemModel>& m) {
    auto node = m->fileNode();
    return node && node->lastModifyTime() ? node->lastModifyTime()->timeIntervalSince1970() : 0.0;
  };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return modified(a) > modified(b); });
  return out;
}

void KyXPCConnectionFaceCluster::addFamiliarWithLabels(const std::vector<std::int64_t>& labels) {
  for (auto l : labels) KyDatabaseManager::sharedDB().syncSetObject(platform::Value(true), familiarKey(static_cast<std::int32_t>(l)));
  postFamiliarQueued();
}

void KyXPCConnectionFaceCluster::removeFamiliarWithLabels(const std::vector<std::int64_t>& labels) {
  for (auto l : labels) KyDatabaseManager::sharedDB().syncSetObject(platform::Value(false), familiarKey(static_cast<std::int32_t>(l)));
  postFamiliarQueued();
}

KyXPCConnectionFaceCluster::Persons KyXPCConnectionFaceCluster::oldFamiliarImages() const {
  const auto current = clusterImages();
  if (!current) return {};
  std::map<std::int32_t, KyPersonImages> marked;
  for (const auto& person : *current) {
    const auto label = labelOfPerson(person);
    if (!label) continue;
    if (KyDatabaseManager::sharedDB().objectForKey(familiarKey(*label)).boolValue(false)) marked[*label] = person;
  }
  Persons out;
  for (auto& [label, person] : marked) out.push_back(std::move(person));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

void KyXPCConnectionFaceCluster::clearOldFamiliarImages() {
  for (const auto& person : oldFamiliarImages())
    KyDatabaseManager::sharedDB().removeObjectForKey(familiarKey(KyImageItemModelFace::personLabel(*person.front())));
}

void KyXPCConnectionFaceCluster::updateFamiliarImages(FaceClusterResult images) {
  setFamiliarImages(std::move(images));
  postFamiliarQueued();
}

void KyXPCConnectionFaceCluster::setKeyPhotoImageFile(const std::shared_ptr<KyFSImageItem>& file, std::int32_t label) {
  if (!file) return;
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value(file->iNodeNumber()), keyPhotoKey(label));
}

std::uint64_t KyXPCConnectionFaceCluster::keyPhotoINodeForLabel(std::int32_t label) {
  return KyDatabaseManager::sharedDB().objectForKey(keyPhotoKey(label)).uint64Value(0);
}

// --- Person look-ups by name ---

std::vector<std::map<std::string, KyXPCConnectionFaceCluster::Persons>>
KyXPCConnectionFaceCluster::searchByKyXPCConnectionFaceClusterwithInputStr(const std::string& s) const {
  if (state() != KyFaceClusterDone || s.empty()) return {};
  const auto current = clusterImages();
  if (!current) return {};
  std::map<std::string, Persons> byName;
  for (const auto& person : *current) {
    auto avatar = KyFaceClusterUtils::singleFaceImageFromModels(person);
    if (!avatar) continue;
    auto name = KyFaceClusterUtils::faceLabelDispalyNameForLabel(KyImageItemModelFace::personLabel(*avatar));
    if (name && name->find(s) != std::string::npos) byName[*name].push_back(person);
  }
  std::vector<std::map<std::string, Persons>> out;
  for (auto& [name, persons] : byName) out.push_back({{name, std::move(persons)}});
  return out;
}

std::map<std::string, KyPersonImages> KyXPCConnectionFaceCluster::getFaceClusterForFindImages() const {
  if (state() != KyFaceClusterDone) return {};
  const auto current = clusterImages();
  if (!current) return {};
  std::map<std::string, KyPersonImages> out;
  for (const auto& person : *current) {
    auto avatar = KyFaceClusterUtils::singleFaceImageFromModels(person);
    if (!avatar) continue;
    auto name = KyFaceClusterUtils::faceLabelDispalyNameForLabel(KyImageItemModelFace::personLabel(*avatar));
    if (!name || name->empty()) continue;
    // Persons sharing a name show as one: all their images, in order, each once.
    auto& images = out[*name];
    for (const auto& image : person)
      if (std::find(images.begin(), images.end(), image) == images.end()) images.push_back(image);
  }
  return out;
}

// --- Callbacks (delivery queue): hop to the main queue before touching the mirror or the people model ---

void KyXPCConnectionFaceCluster::stateChanged(std::int64_t state) {
  onMain([state](KyXPCConnectionFaceCluster& self) {
    self.setState(state);
    if (state == KyFaceClusterDone) KyFigureModelManager::figureModelManager().updateGroupModels();
    platform::NotificationCenter::defaultCenter().post(KyNFaceClusterProgressUpdated);
  });
}

void KyXPCConnectionFaceCluster::pendingChanged(bool pending) {
  onMain([pending](KyXPCConnectionFaceCluster& self) { self.setIsPending(pending); });
}

void KyXPCConnectionFaceCluster::needFixDataChanged(bool needFix) {
  onMain([needFix](KyXPCConnectionFaceCluster& self) { self.setIsNeedFixData(needFix); });
}

void KyXPCConnectionFaceCluster::maxPeoleNumberChanged(std::int64_t number) {
  onMain([number](KyXPCConnectionFaceCluster& self) { self.setMaxPeopelNumber(number); });
}

void KyXPCConnectionFaceCluster::imageFilesCountChanged(std::int64_t count) { totalImageCount_ = count; }

void KyXPCConnectionFaceCluster::resolveCountChanged(std::int64_t count) { extractedImageCount_ = count; }

void KyXPCConnectionFaceCluster::clusterImagesChanged(FaceClusterResult images) {
  onMain([images = std::move(images)](KyXPCConnectionFaceCluster& self) mutable {
    KyLogInfo("%s main process cluster result %zu people", "-[KyXPCConnectionFaceCluster clusterImagesChanged:]",
              images ? images->size() : std::size_t{0});
    self.setClusterImages(std::move(images));
    platform::NotificationCenter::defaultCenter().post(KyNFaceClusterProgressUpdated);
  });
}

void KyXPCConnectionFaceCluster::storeFaceRecord(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  auto node = model->fileNode();
  auto info = KyImageItemModelFace::faceInfo(*model);
  if (!node || !info || node->iNodeNumber() == 0) return;
  KyDatabaseManager::sharedDB().setObject(platform::Value(info), faceInfoKey(node->iNodeNumber()));
}

void KyXPCConnectionFaceCluster::imageModelsFaceModified(std::shared_ptr<KyImageItemModel> model) {
  storeFaceRecord(model);
}

void KyXPCConnectionFaceCluster::imageModelsClusterFinished() {
  platform::DispatchQueue::main().async(
      [] { platform::NotificationCenter::defaultCenter().post(KyNFaceClusterProgressUpdated); });
}

void KyXPCConnectionFaceCluster::imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel> model) {
  storeFaceRecord(model);
}
