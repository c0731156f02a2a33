#pragma once
// Lets a worker thread's image decodes wait part-way: a thread that runs background decodes (the viewer's
// preloads) installs a gate for itself, and every ImageReader decode on that thread passes the gate between rows.
// The gate returns when the decode may go on: true to go on, false when its picture is no longer wanted (the
// decode then stops early where its codec can and gives nothing, without a failure report). Other threads see no
// gate.
//
// Threads: setForThisThread() and pass() act on the calling thread only.
#include <functional>

namespace platform {

class DecodeGate {
 public:
  // Installs `gate` for the calling thread's decodes (an empty function removes it). `gate` runs on this thread,
  // inside the decode, and must not start a decode on this thread itself.
  static void setForThisThread(std::function<bool()> gate);
  static bool isSetForThisThread();
  // Runs the calling thread's gate: false when the decode should stop; true without a gate.
  static bool pass();
};

}  // namespace platform
