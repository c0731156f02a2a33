#pragma once
// The protocol of the tests' echo service (IpcTestService.cpp), shared by the service and the tests.
#include "platform/ipc/Interface.h"

namespace platform::ipc::testsupport {

// Environment read by the service: its name, the programs it lets connect (':'-separated), its store file.
inline constexpr const char* kEnvName = "HALCYRA_IPC_TEST_NAME";
inline constexpr const char* kEnvAllowed = "HALCYRA_IPC_TEST_ALLOWED_PEER";
inline constexpr const char* kEnvStore = "HALCYRA_IPC_TEST_STORE";

inline ClassSet plainValueClasses() {
  return ClassSet{ArchiveClass::kString, ArchiveClass::kNumber, ArchiveClass::kArray, ArchiveClass::kDictionary,
                  ArchiveClass::kData};
}

// Service side. echo: one-way, answered by the callback echoed:. ping: replies (value + 1, service pid).
// put: stores a line durably and then replies. list: replies with every stored line. hang: never replies.
// onlyNumbers: accepts numbers only, echoed like echo:.
inline Interface echoInterface() {
  Interface i("Echo");
  i.addMethod("echo:", {plainValueClasses()});
  i.addMethod("ping:reply:", {Interface::numberClasses()},
              std::vector<ClassSet>{Interface::numberClasses(), Interface::numberClasses()});
  i.addMethod("put:reply:", {ClassSet{ArchiveClass::kString}}, std::vector<ClassSet>{});
  i.addMethod("list:", {}, std::vector<ClassSet>{ClassSet{ArchiveClass::kArray, ArchiveClass::kString}});
  i.addMethod("hang:", {}, std::vector<ClassSet>{});
  i.addMethod("onlyNumbers:", {Interface::numberClasses()});
  return i;
}

// The same as a client that (wrongly) believes onlyNumbers: takes text.
inline Interface echoInterfaceWithLooseNumbers() {
  Interface i = echoInterface();
  i.setClasses("onlyNumbers:", 0, ClassSet{ArchiveClass::kString});
  return i;
}

// Client side, called back by the service.
inline Interface echoBackInterface() {
  Interface i("EchoBack");
  i.addMethod("echoed:", {plainValueClasses()});
  return i;
}

}  // namespace platform::ipc::testsupport
