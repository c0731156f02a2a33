#include "Brelan/SDK/Include/BImageLabel.h"

// The library starts no threads, so there is no role to apply.
bool SetOpenMPThreadsRole(int32_t /*threadCount*/, CPUCoreRole /*role*/) { return true; }
