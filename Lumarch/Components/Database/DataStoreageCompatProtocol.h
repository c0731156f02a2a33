#pragma once
// Records that store a reduced copy of themselves. Whenever such a record is archived into the key-value database
// (or sent through the SSDB object client), the archive holds what `dataStoreObject()` answers in its place, so a
// page's live record (file node, delegate, caches) never reaches the store.
//
// `DataStoreArchiverDelegate` is the archiver delegate that makes the substitution; it keeps no state, so one
// instance may serve any number of archivers on any threads. Header-only, so the SSDB object client can use it
// without linking the database library.
#include <memory>

#include "platform/data/Coding.h"
#include "platform/data/KeyedArchiver.h"

class DataStoreageCompatProtocol {
 public:
  virtual ~DataStoreageCompatProtocol() = default;
  // The object to archive in place of the receiver: a new object the caller owns (usually a reduced copy). Runs
  // on the archiving thread, which is the thread that asked to store the record.
  virtual std::shared_ptr<platform::Coding> dataStoreObject() const = 0;
};

class DataStoreArchiverDelegate : public platform::KeyedArchiverDelegate {
 public:
  // Every object of the graph is asked, the root and the elements of stored arrays included.
  std::shared_ptr<platform::Coding> willEncodeObject(platform::KeyedArchiver&,
                                                     const std::shared_ptr<platform::Coding>& object) override {
    if (const auto* compat = dynamic_cast<const DataStoreageCompatProtocol*>(object.get())) {
      if (auto reduced = compat->dataStoreObject()) return reduced;
    }
    return object;
  }
};
