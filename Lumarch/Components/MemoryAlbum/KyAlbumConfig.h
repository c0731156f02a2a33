#pragma once
// The memory-album chain's tunable values: the optional bundle resource "AlbumConfig.plist" (a dictionary, read
// once when the shared configuration is made), each value falling back to the caller's default when missing or of
// another kind than the default. Read-only after creation, so any thread may read it.
//
// Keys read by the chain (default): "Album_ImageSuffix" ("jpg", "jpeg", "mov"), "Album_MinNumberOfDay" (10),
// "Album_Location_radius" (0.003), "Album_PeriodThresold" (15), "Album_MinNumberOfCluster" (10),
// "Album_DayMargin_Start" (-1), "Album_DayMargin_End" (3).
#include <memory>
#include <string>

#include "platform/data/Value.h"

namespace platform {
class Bundle;
}

class KyAlbumConfig {
 public:
  explicit KyAlbumConfig(platform::Value::Dictionary innerConfig = {}) : innerConfig_(std::move(innerConfig)) {}

  // The shared configuration, loaded from the main bundle on first use.
  static std::shared_ptr<KyAlbumConfig> sharedConfig();

  // Reads "AlbumConfig.plist" of the bundle (the main bundle when none is given) into innerConfig; an empty
  // dictionary when the resource is missing or is not a dictionary.
  void loadConfig();
  void loadConfig(const platform::Bundle& bundle);

  // The configured value of `key` when it has the default's kind (tested as string, number, array, dictionary, in
  // that order), else the default. A default of another kind (or null) comes back unchanged.
  platform::Value readConfig(const std::string& key, const platform::Value& defaultValue) const;
  // One kind each: `value` when it is a non-empty string / a number (integer, real or boolean) / an array / a
  // dictionary, else `defaultValue`.
  static platform::Value readStringValue(const platform::Value& value, const platform::Value& defaultValue);
  static platform::Value readNumberValue(const platform::Value& value, const platform::Value& defaultValue);
  static platform::Value readArrayValue(const platform::Value& value, const platform::Value& defaultValue);
  static platform::Value readDictionaryValue(const platform::Value& value, const platform::Value& defaultValue);

  const platform::Value::Dictionary& innerConfig() const { return innerConfig_; }
  void setInnerConfig(platform::Value::Dictionary config) { innerConfig_ = std::move(config); }

 private:
  platform::Value::Dictionary innerConfig_;
};

// The base of the chain's day and period records and of its filters: holds the configuration they read.
class KyAlbumBase {
 public:
  explicit KyAlbumBase(std::shared_ptr<KyAlbumConfig> config) : config_(std::move(config)) {}
  virtual ~KyAlbumBase() = default;

  // Forwards to the configuration's readConfig.
  platform::Value readConfig(const std::string& key, const platform::Value& defaultValue) const;
  const std::shared_ptr<KyAlbumConfig>& config() const { return config_; }

 private:
  std::shared_ptr<KyAlbumConfig> config_;
};
