#pragma once
// The contract between the program and the face service: the service name, the calls the program makes
// (`FaceCluster`), the callbacks the service makes (`FaceClusterCallBack`), the values both mirror
// (`FaceClusterProperty`), the record classes each argument may carry, and the adapters that carry calls over a
// service connection (platform/ipc). Both processes build these from this one declaration.
//
// Threads: the adapters are safe from any thread. Calls and callbacks arrive on the connection's delivery queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ipc/Connection.h"
#include "platform/ipc/Interface.h"

class FaceTransObject;
class KyImageItemModel;

inline constexpr const char* kFaceClusterServiceName = "com.orvane.halcyra.mosswick";

// Analysis states, shared through "KyPrefFaceClusterState" of the app-group suite.
enum KyFaceClusterState : std::int64_t {
  KyFaceClusterNotDetermined = 0,
  KyFaceClusterStopped = 1,
  KyFaceClusterInProcess = 2,
  KyFaceClusterPause = 3,
  KyFaceClusterDone = 4,
};
// The stored value meaning "never set"; read as KyFaceClusterNotDetermined.
inline constexpr std::int64_t KyFaceClusterStateNeverSet = -100;
inline constexpr const char* KyPrefFaceClusterState = "KyPrefFaceClusterState";
inline constexpr const char* Preference_FaceClusterEnabled = "Preference_FaceClusterEnabled";

// A cluster result: one list per person of the images that show them (each model's usingFaceIndex selects the
// person's face), largest person first; nothing after a clean.
using KyPersonImages = std::vector<std::shared_ptr<KyImageItemModel>>;
using FaceClusterResult = std::optional<std::vector<KyPersonImages>>;

class FaceClusterProperty {
 public:
  virtual ~FaceClusterProperty() = default;
  virtual std::int64_t state() const = 0;
  virtual bool isPending() const = 0;
  virtual bool isNeedFixData() const = 0;
  virtual std::int64_t maxPeopelNumber() const = 0;
};

// Program to service. The first argument of the calls that take one is the loading flag: true while the
// program's file-system model still loads. A transfer object may arrive null (the service treats it as empty).
class FaceCluster {
 public:
  virtual ~FaceCluster() = default;
  virtual void loadPreviousFaceClusterData(bool loading, std::shared_ptr<FaceTransObject> object) = 0;
  virtual void fileSystemFinishLoading(bool loading, std::shared_ptr<FaceTransObject> object) = 0;
  virtual void startFaceClusterIfFileSystemLoaded(bool loading, std::shared_ptr<FaceTransObject> object) = 0;
  virtual void updateClusterImages(FaceClusterResult images) = 0;
  virtual void suspendFaceCluster() = 0;
  virtual void resumeFaceCluster(bool loading, std::shared_ptr<FaceTransObject> object) = 0;
  // `finish` (may be empty) runs once after the service restarted analysis.
  virtual void cleanFaceClusterResult(bool loading, std::shared_ptr<FaceTransObject> object,
                                      std::function<void()> finish) = 0;
  virtual void testme(std::shared_ptr<FaceTransObject> object) = 0;
  virtual void updatePathAuth() = 0;
};

// Service to program; all one-way.
class FaceClusterCallBack {
 public:
  virtual ~FaceClusterCallBack() = default;
  virtual void stateChanged(std::int64_t state) = 0;
  virtual void pendingChanged(bool pending) = 0;
  virtual void needFixDataChanged(bool needFix) = 0;
  virtual void maxPeoleNumberChanged(std::int64_t number) = 0;
  virtual void imageFilesCountChanged(std::int64_t count) = 0;
  virtual void resolveCountChanged(std::int64_t count) = 0;
  virtual void clusterImagesChanged(FaceClusterResult images) = 0;
  virtual void imageModelsFaceModified(std::shared_ptr<KyImageItemModel> model) = 0;
  virtual void imageModelsClusterFinished() = 0;
  virtual void imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel> model) = 0;
};

// The interfaces with the classes each protocol declares. The service widens some arguments (Listener set-up);
// the program narrows the callbacks' (its client's set-up). Making any of them registers the face records'
// classes (KyFaceRecordsRegisterClasses), so that the records nested in the arguments decode.
platform::ipc::Interface FaceClusterInterface();
platform::ipc::Interface FaceClusterCallBackInterface();
// The interfaces as each receiver configures them: the service's `FaceCluster` (transfer arguments also accept
// single image records) and the program's `FaceClusterCallBack`.
platform::ipc::Interface FaceClusterServiceExportedInterface();
platform::ipc::Interface FaceClusterClientExportedInterface();

// Conversions of a cluster result to and from its archived form (a list of lists of image records).
platform::Value FaceClusterResultToValue(const FaceClusterResult& result);
FaceClusterResult FaceClusterResultFromValue(const platform::Value& value);

// Calls the service through a connection (the program's remote object proxy). Calls made while the connection
// cannot deliver them are lost, as on the platform; the connection's handlers report that.
class FaceClusterRemote : public FaceCluster {
 public:
  explicit FaceClusterRemote(std::shared_ptr<platform::ipc::Connection> connection)
      : connection_(std::move(connection)) {}
  void loadPreviousFaceClusterData(bool loading, std::shared_ptr<FaceTransObject> object) override;
  void fileSystemFinishLoading(bool loading, std::shared_ptr<FaceTransObject> object) override;
  void startFaceClusterIfFileSystemLoaded(bool loading, std::shared_ptr<FaceTransObject> object) override;
  void updateClusterImages(FaceClusterResult images) override;
  void suspendFaceCluster() override;
  void resumeFaceCluster(bool loading, std::shared_ptr<FaceTransObject> object) override;
  void cleanFaceClusterResult(bool loading, std::shared_ptr<FaceTransObject> object,
                              std::function<void()> finish) override;
  void testme(std::shared_ptr<FaceTransObject> object) override;
  void updatePathAuth() override;

 private:
  const std::shared_ptr<platform::ipc::Connection> connection_;
};

// Calls the program back through a connection (the service's remote object proxy).
class FaceClusterCallBackRemote : public FaceClusterCallBack {
 public:
  explicit FaceClusterCallBackRemote(std::shared_ptr<platform::ipc::Connection> connection)
      : connection_(std::move(connection)) {}
  void stateChanged(std::int64_t state) override;
  void pendingChanged(bool pending) override;
  void needFixDataChanged(bool needFix) override;
  void maxPeoleNumberChanged(std::int64_t number) override;
  void imageFilesCountChanged(std::int64_t count) override;
  void resolveCountChanged(std::int64_t count) override;
  void clusterImagesChanged(FaceClusterResult images) override;
  void imageModelsFaceModified(std::shared_ptr<KyImageItemModel> model) override;
  void imageModelsClusterFinished() override;
  void imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel> model) override;

 private:
  const std::shared_ptr<platform::ipc::Connection> connection_;
};

// Serves received `FaceCluster` calls to an implementation (the service's exported object).
class FaceClusterExporter : public platform::ipc::ExportedObject {
 public:
  explicit FaceClusterExporter(std::shared_ptr<FaceCluster> target) : target_(std::move(target)) {}
  void handleCall(platform::ipc::IncomingCall& call) override;

 private:
  const std::shared_ptr<FaceCluster> target_;
};

// Serves received callbacks to an implementation (the program's exported object), held weakly.
class FaceClusterCallBackExporter : public platform::ipc::ExportedObject {
 public:
  explicit FaceClusterCallBackExporter(std::weak_ptr<FaceClusterCallBack> target) : target_(std::move(target)) {}
  void handleCall(platform::ipc::IncomingCall& call) override;

 private:
  const std::weak_ptr<FaceClusterCallBack> target_;
};
