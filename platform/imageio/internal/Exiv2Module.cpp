/*
 * Fetches the Exiv2 module's function table through the one symbol the module exports and hands it
 * to libraryTable, with the message to use when loading fails.
 */
#include "platform/imageio/internal/Exiv2Module.h"

#include <memory>

#include "platform/imageio/internal/LibraryTable.h"
#include "platform/system/ProgramModule.h"

namespace platform::imageio {

const Exiv2Functions* exiv2(std::string* error) {
  return libraryTable<Exiv2Functions>(
      "image metadata cannot be read",
      [](std::string* why) -> std::unique_ptr<Exiv2Functions> {
        const auto entry =
            programModuleEntry<Exiv2FunctionsEntry>("Exiv2", kExiv2ModuleFile, kExiv2FunctionsSymbol, why);
        if (!entry) return nullptr;
        // Copies the module's constant table; the pointers in the copy still lead into the module.
        return std::make_unique<Exiv2Functions>(*entry());
      },
      error);
}

}  // namespace platform::imageio
