/*
 * Turns the calls between the program and the face service into messages named by selector, and
 * turns received messages back into calls. The remote classes pack their arguments into Values and
 * send them over a connection; the exporter on the other side compares the selector and calls its
 * target with the unpacked arguments. The interface builders declare which classes each argument
 * position may carry. Selector, argument order and class sets therefore have to agree in three
 * places: the builder, the sending method and the receiving branch. The adapters keep no state
 * beyond their connection or target.
 */
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

using platform::ArchiveClass;
using platform::ClassSet;
using platform::Value;
using platform::ipc::Interface;

namespace {

// Selectors, as both processes name them.
constexpr const char* kLoadPrevious = "loadPreviousFaceClusterData:faceTransObject:";
constexpr const char* kFileSystemFinish = "fileSystemFinishLoading:faceTransObject:";
constexpr const char* kStartIfLoaded = "startFaceClusterIfFileSystemLoaded:faceTransObject:";
constexpr const char* kUpdateClusterImages = "updateClusterImages:";
constexpr const char* kSuspend = "suspendFaceCluster";
constexpr const char* kResume = "resumeFaceCluster:faceTransObject:";
// Three colons, yet two values travel: the `finish` slot is carried by the reply of the call, not
// by an argument.
constexpr const char* kClean = "cleanFaceClusterResult:faceTransObject:finish:";
constexpr const char* kTestme = "testme:";
constexpr const char* kUpdatePathAuth = "updatePathAuth";

constexpr const char* kStateChanged = "stateChanged:";
constexpr const char* kPendingChanged = "pendingChanged:";
constexpr const char* kNeedFixDataChanged = "needFixDataChanged:";
constexpr const char* kMaxPeopleChanged = "maxPeoleNumberChanged:";
constexpr const char* kImageFilesCountChanged = "imageFilesCountChanged:";
constexpr const char* kResolveCountChanged = "resolveCountChanged:";
constexpr const char* kClusterImagesChanged = "clusterImagesChanged:";
constexpr const char* kFaceModified = "imageModelsFaceModified:";
constexpr const char* kClusterFinished = "imageModelsClusterFinished";
constexpr const char* kFeatureExtracted = "imageFaceFeatureExtracted:";

// Flags use this set too, since a bool is sent as the number 1 or 0.
ClassSet number() { return Interface::numberClasses(); }
ClassSet trans() { return ClassSet{FaceTransObject::kClassName}; }
ClassSet model() { return ClassSet{KyImageItemModel::kClassName}; }
// A result is an array of arrays of records, so the set has to name the array class for the inner
// lists as well as the record class.
ClassSet personLists() { return ClassSet{ArchiveClass::kArray, KyImageItemModel::kClassName}; }

// A null object becomes an empty Value, which keeps its argument position filled. The receiver can
// then still read the arguments by index.
Value transValue(const std::shared_ptr<FaceTransObject>& o) { return o ? Value(o) : Value(); }
std::shared_ptr<FaceTransObject> transArg(const platform::ipc::IncomingCall& c, std::size_t i) {
  return c.arguments.at(i).object<FaceTransObject>();
}

}  // namespace

// The class sets are listed by position, and the same positions are used by `setClasses` below and
// by `a.at(...)` in the exporters. Moving an argument means changing all of them together.
Interface FaceClusterInterface() {
  // Every side that speaks the protocol decodes the face records its arguments carry: a program that only set up
  // its connection would otherwise refuse the first record with faces and close the connection.
  KyFaceTransferRegisterClasses();
  Interface i("FaceCluster");
  i.addMethod(kLoadPrevious, {number(), trans()});
  i.addMethod(kFileSystemFinish, {number(), trans()});
  i.addMethod(kStartIfLoaded, {number(), trans()});
  i.addMethod(kUpdateClusterImages, {personLists()});
  i.addMethod(kSuspend, {});
  i.addMethod(kResume, {number(), trans()});
  // The empty list declares a reply that carries no values. The other methods are added without a
  // reply list and are one-way.
  i.addMethod(kClean, {number(), trans()}, std::vector<ClassSet>{});
  i.addMethod(kTestme, {trans()});
  i.addMethod(kUpdatePathAuth, {});
  return i;
}

Interface FaceClusterCallBackInterface() {
  KyFaceTransferRegisterClasses();
  Interface i("FaceClusterCallBack");
  i.addMethod(kStateChanged, {number()});
  i.addMethod(kPendingChanged, {number()});
  i.addMethod(kNeedFixDataChanged, {number()});
  i.addMethod(kMaxPeopleChanged, {number()});
  i.addMethod(kImageFilesCountChanged, {number()});
  i.addMethod(kResolveCountChanged, {number()});
  i.addMethod(kClusterImagesChanged, {personLists()});
  i.addMethod(kFaceModified, {model()});
  i.addMethod(kClusterFinished, {});
  i.addMethod(kFeatureExtracted, {model()});
  return i;
}

// Starts from the declared interface and changes just the arguments that may carry more classes on
// the service's side. The sets given here name the declared classes again along with the added
// one.
Interface FaceClusterServiceExportedInterface() {
  Interface i = FaceClusterInterface();
  const ClassSet widened{FaceTransObject::kClassName, KyImageItemModel::kClassName};
  // Position 1 is the transfer object, because position 0 holds the loading flag. `testme` has no
  // flag, so its object is at position 0 below.
  for (const char* sel : {kLoadPrevious, kFileSystemFinish, kStartIfLoaded, kResume}) i.setClasses(sel, 1, widened);
  // A person list's own class is the argument's declared type; its elements are the records named here.
  i.setClasses(kUpdateClusterImages, 0,
               ClassSet{ArchiveClass::kArray, FaceTransObject::kClassName, KyImageItemModel::kClassName});
  i.setClasses(kTestme, 0, widened);
  return i;
}

// Differs from the declared callbacks in one argument: the lists of `clusterImagesChanged` may
// also carry file items.
Interface FaceClusterClientExportedInterface() {
  Interface i = FaceClusterCallBackInterface();
  i.setClasses(kClusterImagesChanged, 0,
               ClassSet{ArchiveClass::kArray, KyFSImageItem::kClassName, KyImageItemModel::kClassName});
  return i;
}

// Keeps "no result" apart from "a result without persons": nullopt gives an empty Value, an empty
// vector gives an empty array. Two persons with 2 and 1 images give an array of two arrays, sized
// 2 and 1, in the same order.
Value FaceClusterResultToValue(const FaceClusterResult& result) {
  if (!result) return Value();
  Value::Array persons;
  persons.reserve(result->size());
  for (const auto& person : *result) {
    Value::Array images;
    images.reserve(person.size());
    for (const auto& m : person) images.emplace_back(m);
    persons.emplace_back(std::move(images));
  }
  return Value(std::move(persons));
}

// Reads leniently, dropping what does not fit instead of failing the whole result. With a record r
// and a non-record x, the input [[r, x], 5, [x]] gives [[r], []]: x is skipped, 5 is no list and
// vanishes.
FaceClusterResult FaceClusterResultFromValue(const Value& value) {
  const auto* persons = value.asArray();
  // A value that is no array, such as the empty one sent for a missing result, comes back as
  // nullopt.
  if (!persons) return std::nullopt;
  std::vector<KyPersonImages> out;
  out.reserve(persons->size());
  for (const auto& p : *persons) {
    const auto* images = p.asArray();
    if (!images) continue;  // anything but a list is no person
    KyPersonImages person;
    for (const auto& m : *images)
      if (auto model = m.object<KyImageItemModel>()) person.push_back(std::move(model));
    // Added even when no record was left in it, so an empty list still counts as a person and
    // later persons keep their index.
    out.push_back(std::move(person));
  }
  return out;
}

// --- Program side ---

void FaceClusterRemote::loadPreviousFaceClusterData(bool loading, std::shared_ptr<FaceTransObject> object) {
  // The order follows the selector, flag first. The receiver reads any non-zero number as true.
  connection_->send(kLoadPrevious, {Value(loading ? 1 : 0), transValue(object)});
}
void FaceClusterRemote::fileSystemFinishLoading(bool loading, std::shared_ptr<FaceTransObject> object) {
  connection_->send(kFileSystemFinish, {Value(loading ? 1 : 0), transValue(object)});
}
void FaceClusterRemote::startFaceClusterIfFileSystemLoaded(bool loading, std::shared_ptr<FaceTransObject> object) {
  connection_->send(kStartIfLoaded, {Value(loading ? 1 : 0), transValue(object)});
}
void FaceClusterRemote::updateClusterImages(FaceClusterResult images) {
  connection_->send(kUpdateClusterImages, {FaceClusterResultToValue(images)});
}
void FaceClusterRemote::suspendFaceCluster() { connection_->send(kSuspend, {}); }
void FaceClusterRemote::resumeFaceCluster(bool loading, std::shared_ptr<FaceTransObject> object) {
  connection_->send(kResume, {Value(loading ? 1 : 0), transValue(object)});
}
// `finish` moves into the reply handler because the reply arrives after this method may have
// returned.
void FaceClusterRemote::cleanFaceClusterResult(bool loading, std::shared_ptr<FaceTransObject> object,
                                               std::function<void()> finish) {
  // The channel always carries the reply; without a block it is simply not acted on.
  connection_->send(kClean, {Value(loading ? 1 : 0), transValue(object)},
                    [finish = std::move(finish)](const std::vector<Value>&) {
                      if (finish) finish();
                    });
}
void FaceClusterRemote::testme(std::shared_ptr<FaceTransObject> object) {
  connection_->send(kTestme, {transValue(object)});
}
void FaceClusterRemote::updatePathAuth() { connection_->send(kUpdatePathAuth, {}); }

void FaceClusterCallBackExporter::handleCall(platform::ipc::IncomingCall& call) {
  // The strong pointer keeps the target alive until the callback returns. Once the target is gone,
  // callbacks are dropped silently.
  auto t = target_.lock();
  if (!t) return;
  const auto& s = call.selector;
  const auto& a = call.arguments;
  // A selector that matches no branch is ignored, so a new callback needs a branch here besides
  // its constant, its `addMethod` and its sender.
  if (s == kStateChanged) t->stateChanged(a.at(0).int64Value());
  else if (s == kPendingChanged) t->pendingChanged(a.at(0).int64Value() != 0);
  else if (s == kNeedFixDataChanged) t->needFixDataChanged(a.at(0).int64Value() != 0);
  else if (s == kMaxPeopleChanged) t->maxPeoleNumberChanged(a.at(0).int64Value());
  else if (s == kImageFilesCountChanged) t->imageFilesCountChanged(a.at(0).int64Value());
  else if (s == kResolveCountChanged) t->resolveCountChanged(a.at(0).int64Value());
  else if (s == kClusterImagesChanged) t->clusterImagesChanged(FaceClusterResultFromValue(a.at(0)));
  else if (s == kFaceModified) t->imageModelsFaceModified(a.at(0).object<KyImageItemModel>());
  else if (s == kClusterFinished) t->imageModelsClusterFinished();
  else if (s == kFeatureExtracted) t->imageFaceFeatureExtracted(a.at(0).object<KyImageItemModel>());
}

// --- Service side ---

void FaceClusterCallBackRemote::stateChanged(std::int64_t state) { connection_->send(kStateChanged, {Value(state)}); }
void FaceClusterCallBackRemote::pendingChanged(bool pending) {
  connection_->send(kPendingChanged, {Value(pending ? 1 : 0)});
}
void FaceClusterCallBackRemote::needFixDataChanged(bool needFix) {
  connection_->send(kNeedFixDataChanged, {Value(needFix ? 1 : 0)});
}
void FaceClusterCallBackRemote::maxPeoleNumberChanged(std::int64_t n) { connection_->send(kMaxPeopleChanged, {Value(n)}); }
void FaceClusterCallBackRemote::imageFilesCountChanged(std::int64_t n) {
  connection_->send(kImageFilesCountChanged, {Value(n)});
}
void FaceClusterCallBackRemote::resolveCountChanged(std::int64_t n) { connection_->send(kResolveCountChanged, {Value(n)}); }
void FaceClusterCallBackRemote::clusterImagesChanged(FaceClusterResult images) {
  connection_->send(kClusterImagesChanged, {FaceClusterResultToValue(images)});
}
// A null model is sent as an empty Value, so the receiving side has to be ready for a null
// pointer.
void FaceClusterCallBackRemote::imageModelsFaceModified(std::shared_ptr<KyImageItemModel> model) {
  connection_->send(kFaceModified, {model ? Value(model) : Value()});
}
void FaceClusterCallBackRemote::imageModelsClusterFinished() { connection_->send(kClusterFinished, {}); }
void FaceClusterCallBackRemote::imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel> model) {
  connection_->send(kFeatureExtracted, {model ? Value(model) : Value()});
}

// Holds its target strongly, unlike the callback exporter, so no check for a vanished target is
// needed.
void FaceClusterExporter::handleCall(platform::ipc::IncomingCall& call) {
  const auto& s = call.selector;
  const auto& a = call.arguments;
  // A lambda rather than a value read up front: `suspendFaceCluster` and `updatePathAuth` arrive
  // without arguments, and `at(0)` must not run for them.
  auto flag = [&] { return a.at(0).int64Value() != 0; };
  if (s == kLoadPrevious) target_->loadPreviousFaceClusterData(flag(), transArg(call, 1));
  else if (s == kFileSystemFinish) target_->fileSystemFinishLoading(flag(), transArg(call, 1));
  else if (s == kStartIfLoaded) target_->startFaceClusterIfFileSystemLoaded(flag(), transArg(call, 1));
  else if (s == kUpdateClusterImages) target_->updateClusterImages(FaceClusterResultFromValue(a.at(0)));
  else if (s == kSuspend) target_->suspendFaceCluster();
  else if (s == kResume) target_->resumeFaceCluster(flag(), transArg(call, 1));
  else if (s == kClean) {
    // The reply is taken out of `call` and captured by value, since the target may keep `finish`
    // and run it after this method has returned, when the reference to `call` may no longer be
    // valid. Running `finish` is what sends the reply, and that in turn runs the program's own
    // block.
    auto reply = std::move(call.reply);
    target_->cleanFaceClusterResult(flag(), transArg(call, 1), [reply] {
      if (reply) reply({});
    });
  } else if (s == kTestme) target_->testme(transArg(call, 0));
  else if (s == kUpdatePathAuth) target_->updatePathAuth();
}
