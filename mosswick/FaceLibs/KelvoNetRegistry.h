#pragma once
// One process-wide kelvo network of the face libraries (alignment, features, quality) with the instances made from
// it: loaded once, instances registered so that a release frees each exactly once, and an object whose instance was
// freed by a release sees it as gone. The lock guards the controller and the instance list.
#include "kelvo/inst/kvoctrl.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class KelvoNetRegistry {
 public:
  ~KelvoNetRegistry() { release(); }

  bool isSet() const {
    std::lock_guard<std::mutex> g(mutex_);
    return net_.ctrl != nullptr;
  }
  // Creates the controller when missing (it stays, unloaded, after a failed load) and loads it: kelvo's code.
  int32_t load(const std::string& description, const std::string& weightPath) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!net_.ctrl) kelvo::new_ctrl(&net_);
    return kelvo::init_ctrl_with_string(&net_, description.c_str(), weightPath);
  }
  // A registered instance, or null with kelvo's code in `code` (-1 without a controller).
  kelvo::KelvoInstance* createInstance(int32_t* code) {
    std::lock_guard<std::mutex> g(mutex_);
    kelvo::KelvoInstance* inst = nullptr;
    *code = net_.ctrl ? kelvo::create_inst_into(&net_, &inst) : -1;
    if (*code != 0 || !inst) return nullptr;
    instances_.push_back(inst);
    return inst;
  }
  void destroyInstance(kelvo::KelvoInstance* inst) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = std::find(instances_.begin(), instances_.end(), inst);
    if (!net_.ctrl || !inst || it == instances_.end()) return;
    kelvo::destroy_inst(&net_, inst);
    instances_.erase(it);
  }
  // Frees every instance and the network.
  void release() {
    std::lock_guard<std::mutex> g(mutex_);
    if (!net_.ctrl) return;
    for (kelvo::KelvoInstance* inst : instances_) kelvo::destroy_inst(&net_, inst);
    instances_.clear();
    kelvo::delete_ctrl(&net_);
  }
  // Runs `fn(handle)` for a live instance (under the lock when `serialise`), else answers -1.
  template <typename Fn>
  int32_t withInstance(kelvo::KelvoInstance* inst, bool serialise, Fn fn) {
    std::unique_lock<std::mutex> g(mutex_);
    if (!net_.ctrl || !inst || std::find(instances_.begin(), instances_.end(), inst) == instances_.end()) return -1;
    if (!serialise) g.unlock();
    return fn(&net_);
  }

 private:
  mutable std::mutex mutex_;  // guards net_ and instances_ (and, for alignment, every forward pass)
  kelvo::kelvo net_;
  std::vector<kelvo::KelvoInstance*> instances_;
};
