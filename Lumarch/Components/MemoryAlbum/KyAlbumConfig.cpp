#include "Lumarch/Components/MemoryAlbum/KyAlbumConfig.h"

#include <mutex>

#include "platform/data/PropertyList.h"
#include "platform/system/Bundle.h"

std::shared_ptr<KyAlbumConfig> KyAlbumConfig::sharedConfig() {
  static const std::shared_ptr<KyAlbumConfig> shared = [] {
    auto config = std::make_shared<KyAlbumConfig>();
    config->loadConfig();
    return config;
  }();
  return shared;
}

void KyAlbumConfig::loadConfig() { loadConfig(platform::Bundle::main()); }

void KyAlbumConfig::loadConfig(const platform::Bundle& bundle) {
  innerConfig_.clear();
  const auto path = bundle.pathForResource("AlbumConfig", "plist");
  if (!path) return;
  const auto value = platform::PropertyList::readFile(*path);
  if (!value) return;
  if (const auto* dictionary = value->asDictionary()) innerConfig_ = *dictionary;
}

platform::Value KyAlbumConfig::readStringValue(const platform::Value& value, const platform::Value& defaultValue) {
  const std::string* s = value.asString();
  return s && !s->empty() ? value : defaultValue;
}

platform::Value KyAlbumConfig::readNumberValue(const platform::Value& value, const platform::Value& defaultValue) {
  return value.isNumber() || value.isBool() ? value : defaultValue;
}

platform::Value KyAlbumConfig::readArrayValue(const platform::Value& value, const platform::Value& defaultValue) {
  return value.isArray() ? value : defaultValue;
}

platform::Value KyAlbumConfig::readDictionaryValue(const platform::Value& value,
                                                   const platform::Value& defaultValue) {
  return value.isDictionary() ? value : defaultValue;
}

platform::Value KyAlbumConfig::readConfig(const std::string& key, const platform::Value& defaultValue) const {
  auto it = innerConfig_.find(key);
  const platform::Value& value = it == innerConfig_.end() ? platform::Value::null() : it->second;
  if (defaultValue.isString()) return readStringValue(value, defaultValue);
  if (defaultValue.isNumber() || defaultValue.isBool()) return readNumberValue(value, defaultValue);
  if (defaultValue.isArray()) return readArrayValue(value, defaultValue);
  if (defaultValue.isDictionary()) return readDictionaryValue(value, defaultValue);
  return defaultValue;
}

platform::Value KyAlbumBase::readConfig(const std::string& key, const platform::Value& defaultValue) const {
  return config_ ? config_->readConfig(key, defaultValue) : defaultValue;
}
