#pragma once
// One lazily made shared instance per class, kept in a process-wide table by class name. The table is read and
// changed on the main thread only: calls from elsewhere hop to the main queue synchronously and wait, so a caller
// must not be a queue the main thread is waiting for. Nothing uses it at present.
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

class SharedObject {
 public:
  SharedObject() = delete;

  // The shared instance of T, made with T's default constructor when absent.
  template <class T>
  static std::shared_ptr<T> sharedObject() {
    return std::static_pointer_cast<T>(
        sharedObjectNamed(typeid(T).name(), [] { return std::static_pointer_cast<void>(std::make_shared<T>()); }));
  }
  // Forgets T's shared instance (holders keep theirs).
  template <class T>
  static void releaseShared() {
    releaseSharedNamed(typeid(T).name());
  }
  static void releaseAllSharedObject();

 private:
  static std::shared_ptr<void> sharedObjectNamed(const std::string& name,
                                                 const std::function<std::shared_ptr<void>()>& make);
  static void releaseSharedNamed(const std::string& name);
};
