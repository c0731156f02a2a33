#pragma once
// The music of the slide-show players: one sound file played in an endless loop, silenced (volume 0) or loud
// (volume 1) by the silent mode, paused and resumed with the slides. The player is made on the first play after
// the file was set, so a page can choose the silent mode before any sound comes out. Both player pages use it.
// Main thread only (the sound itself is rendered on the output queue's thread).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioPlayer.h"

class KySlideShowAudioCore {
 public:
  KySlideShowAudioCore();
  explicit KySlideShowAudioCore(const std::string& audioFileURL);  // initWithAudioFileURL
  ~KySlideShowAudioCore();
  KySlideShowAudioCore(const KySlideShowAudioCore&) = delete;
  KySlideShowAudioCore& operator=(const KySlideShowAudioCore&) = delete;

  // The program's background music (the resource "background.mp3"); empty when it is not installed.
  static std::string backgroundMusicPath();

  // A different file (no current one always differs): stops and drops the current player.
  void setAudioFileURL(const std::string& path);
  const std::string& audioFileURL() const { return audioFileURL_; }

  // Makes the player when there is none and starts it; true when it started (false without a file, with an
  // unreadable one or without a sound output).
  bool play();
  void pause();
  // Continues the player (when one was made).
  void resume();
  void seekTo(double seconds);

  void enableSilentMode(bool silent);
  // The player's volume: 0 in silent mode, else 1.
  void volumeSetup();

  bool isPlaying() const { return isPlaying_; }
  bool slientMode() const { return slientMode_; }
  std::uint64_t type() const { return type_; }
  void setType(std::uint64_t type) { type_ = type; }

  // Speeds (pause, rate change on, then 1.0, 0.8 or 1.2); the pages do not use them.
  void setMediumSpeed();
  void setSlowSpeed();
  void setFastSpeed();
  // The system output volume (0..1; 0 when no mixer answers), and steps of 0.1 on it.
  float volume() const;
  void volumeUp();
  void volumeDown();

  // The level of the music last handed to the sound output (0 silent .. 1); 0 without a player.
  float musicLevel() const;
  // The player in use (none before the first play); for tests.
  platform::audio::AudioPlayer* player() const { return player_.get(); }
  // The sound output the players are made with (the program's by default); for tests.
  void setSinkFactory(platform::audio::AudioPlayer::SinkFactory factory) { sinkFactory_ = std::move(factory); }

 private:
  std::unique_ptr<platform::audio::AudioPlayer> createPlayerWithAudioFile(const std::string& path);
  void setSpeed(float rate);

  std::string audioFileURL_;
  bool hasURL_ = false;
  std::unique_ptr<platform::audio::AudioPlayer> player_;
  platform::audio::AudioPlayer::SinkFactory sinkFactory_;
  bool isPlaying_ = false;
  bool slientMode_ = false;
  std::uint64_t type_ = 0;
};
