#pragma once
// A small record for the store's tests: it stores a reduced copy of itself (its `cache` stays behind), like the
// image record does.
#include <memory>
#include <string>

#include "Lumarch/Components/Database/DataStoreageCompatProtocol.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

class KyTestStoredRecord : public platform::Coding, public DataStoreageCompatProtocol {
 public:
  static constexpr const char* kClassName = "KyTestStoredRecord";
  static bool registered() {
    static const bool once = platform::CodingRegistry::registerClass<KyTestStoredRecord>(kClassName);
    return once;
  }

  std::string name;
  std::string cache;   // not part of the stored copy
  bool reduced = false;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override {
    coder.encodeString(name, "name");
    coder.encodeString(cache, "cache");
    coder.encodeBool(reduced, "reduced");
  }
  bool initWithCoder(platform::KeyedUnarchiver& coder) override {
    name = coder.decodeString("name").value_or("");
    cache = coder.decodeString("cache").value_or("");
    reduced = coder.decodeBool("reduced");
    return true;
  }
  bool supportsSecureCoding() const override { return true; }
  std::shared_ptr<platform::Coding> dataStoreObject() const override {
    auto copy = std::make_shared<KyTestStoredRecord>();
    copy->name = name;
    copy->reduced = true;
    return copy;
  }
};
