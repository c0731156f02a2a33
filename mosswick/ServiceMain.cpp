#include "mosswick/ServiceMain.h"

#include <malloc.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyDataFolders.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "mosswick/Common/FCDebug.h"
#include "mosswick/FaceCluster/KyFaceClusterManager.h"
#include "mosswick/FaceCluster/ServiceDelegate.h"
#include "mosswick/FaceCluster/Services/KyFaceDetectionWorker.h"
#include "mosswick/FaceCluster/Services/KyFaceLibsDetectionWorker.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Bundle.h"
#include "platform/system/Log.h"

namespace {

// The thread that waits for termination requests. Threads that libraries start before main (the BLAS pool of the
// face networks) do not inherit the blocked mask, so a request delivered to one of them is handed on to it.
pthread_t gStopWaiter;
std::atomic<bool> gStopWaiterReady{false};

void forwardStopSignal(int sig) {
  if (gStopWaiterReady.load()) pthread_kill(gStopWaiter, sig);
}

}  // namespace

std::filesystem::path KyFaceServiceResourceFolder(const std::filesystem::path& executable) {
  return platform::Bundle::resourcePathForExecutable(executable);
}

namespace {

// Ends the process once its settings and log are written out. Neither static destructors nor exit handlers run:
// connection readers may still be decoding a message the program sent before it ended, and the manager's workers
// may be busy, both with objects that those would free under them. The service keeps no store of its own.
[[noreturn]] void endService(int status) {
  (void)platform::UserDefaults::flushAll();
  platform::Log::shared().flush();
  std::_Exit(status);
}

}  // namespace

void KyRunFaceService(const ServiceMainOptions& options) {
  // Each analysing thread frees megabytes of pictures and network buffers into its own heap. Left to itself,
  // malloc then raises its thresholds to the largest block freed (the networks' weights are tens of megabytes),
  // after which no thread's heap hands its freed top back, and a trim does not reach those tops: an idle service
  // kept megabytes per thread. A fixed threshold keeps blocks of a megabyte or more in mappings of their own,
  // returned whole when freed, and lets every heap give back a freed top beyond the default trim threshold.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Termination requests are taken by one thread with sigwait; every thread started below inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  platform::Bundle::main().setIdentifier(options.serviceName);
  // The shared container holds face records' logs and stores: owner-only, also when an earlier version made it.
  KyDataFolders::tightenPermissions();
  // Face results live in the program's store only; the service never opens it.
  KyDatabaseManager::disableSharedStore();
  KyFaceTransferRegisterClasses();
  FCDebug::load();

  // The face libraries analyse with the models of the service's resource folder (build/share/halcyra).
  KyFaceLibsDetectionWorker::install(KyFaceServiceResourceFolder(platform::Bundle::main().executablePath()));
  std::string reason;
  if (!KyFaceDetectionWorker::modelsLoaded(&reason)) {
    // Loud, but the service still serves: images stay "not analysed" and are analysed once the models load.
    KyLogError("face models failed to load: %s; images are left unanalysed", reason.c_str());
    KyConsoleLine(("mosswick: face models failed to load: " + reason).c_str());
  }

  platform::Error error;
  auto listener = platform::ipc::Listener::createForService(options.serviceName, &error);
  if (!listener) {
    KyLogError("cannot listen as %s: %s", options.serviceName.c_str(), error.description().c_str());
    KyConsoleLine(("mosswick: cannot listen: " + error.description()).c_str());
    endService(1);
  }
  listener->setAllowedPeerExecutables(options.allowedPeers);
  listener->setRefusalHandler([](const std::string& reason) { KyLogWarn("refused a peer: %s", reason.c_str()); });
  // The delegate lives as long as the process: connections' handlers may still call it while the process ends.
  auto* delegate = new ServiceDelegate(KyFaceClusterManager::sharedManager());
  auto endIfIdleLater = [delegate](double seconds) {
    platform::DispatchQueue::main().after(seconds, [delegate] {
      if (delegate->liveConnections() == 0) platform::RunLoop::main().stop();
    });
  };
  // A program that crashed cannot end its service: the service ends soon after its last connection, and at once
  // when that connection's program has ended. Otherwise a program started again right after a kill would join
  // this service, whose next connection waits for the work the killed program left queued (minutes of analysis)
  // before it is served: the new program would hear nothing for as long.
  delegate->setIdleHandler([endIfIdleLater, alone = options.aloneExitSeconds](bool programEnded) {
    endIfIdleLater(programEnded ? 0 : alone);
  });
  endIfIdleLater(options.idleExitSeconds);  // a start whose client never gets connected (refused, gone) ends as well
  listener->setDelegate(delegate);
  listener->resume();

  std::thread waiter([stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    gStopWaiterReady = false;  // this thread ends: nothing to hand on to any more
    platform::RunLoop::main().perform([] { platform::RunLoop::main().stop(); });
  });
  gStopWaiter = waiter.native_handle();
  gStopWaiterReady = true;
  struct sigaction forward = {};
  forward.sa_handler = forwardStopSignal;
  sigemptyset(&forward.sa_mask);
  sigaction(SIGTERM, &forward, nullptr);
  sigaction(SIGINT, &forward, nullptr);
  waiter.detach();
  platform::RunLoop::main().run();

  KyLogInfo("face service ends");
  listener->invalidate();
  listener.reset();  // joins the accepting thread
  endService(0);
}
