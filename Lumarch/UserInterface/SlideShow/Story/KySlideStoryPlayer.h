#pragma once
// The story player as the story slide-show page drives it: a template, the slides' media and a colour filter handed
// over in that order, then play, pause and seek. `KySlideStoryLivePlayer` is the program's: the story engine's
// OvraStoryPlayer in its OpenGL view, with the slides' items loaded by the shared template item loader; tests hand
// the page a recording player instead.
//
// Main thread only, except destroy(), which the page calls on a global queue. Listener callbacks arrive on the main
// queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OvraStoryAsset;
struct OvraStoryMediaSource;
class OvraStoryPlayer;
class OvraStoryPlayerDelegate;
class QWidget;

class KySlideStoryPlayer {
 public:
  virtual ~KySlideStoryPlayer() = default;

  // The listener of the story engine's player (borrowed; cleared before it goes).
  virtual void setDelegate(OvraStoryPlayerDelegate* delegate) = 0;
  // The view to embed; null when the player has none. The page's view tree owns it once embedded.
  virtual QWidget* playerView() = 0;
  virtual void setThemeFile(const std::string& path) = 0;
  virtual void setMediaItems(std::vector<std::shared_ptr<OvraStoryAsset>> assets) = 0;
  virtual void setFilter(const std::string& path) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seekTo(float seconds) = 0;
  virtual void refreshFrame() = 0;
  virtual bool isPlaying() const = 0;
  // The built story's length in seconds (0 before one is built).
  virtual double duration() const = 0;
  // Releases the player and its render thread; waits for it. Not on the main thread.
  virtual void destroy() = 0;
};

// The story engine's player. Loading the slides' items (their pictures' facts, the first pictures) runs on the
// item loader's queue; a play or seek asked for meanwhile is carried out once they are in, so the story is never
// built without them. A newer media list replaces a load still running.
class KySlideStoryLivePlayer : public KySlideStoryPlayer, public std::enable_shared_from_this<KySlideStoryLivePlayer> {
 public:
  static std::shared_ptr<KySlideStoryLivePlayer> create();
  ~KySlideStoryLivePlayer() override;

  void setDelegate(OvraStoryPlayerDelegate* delegate) override;
  QWidget* playerView() override;
  void setThemeFile(const std::string& path) override;
  void setMediaItems(std::vector<std::shared_ptr<OvraStoryAsset>> assets) override;
  void setFilter(const std::string& path) override;
  void play() override;
  void pause() override;
  void seekTo(float seconds) override;
  void refreshFrame() override;
  bool isPlaying() const override;
  double duration() const override;
  void destroy() override;

  const std::shared_ptr<OvraStoryPlayer>& storyPlayer() const { return player_; }

 private:
  KySlideStoryLivePlayer() = default;
  void itemsLoaded(std::uint64_t generation, std::vector<std::shared_ptr<const OvraStoryMediaSource>> sources);

  std::shared_ptr<OvraStoryPlayer> player_;
  // Main thread only.
  std::uint64_t generation_ = 0;  // of the media list; a load for an older one is dropped
  bool loading_ = false;
  bool wantPlay_ = false;
  std::optional<float> wantSeek_;
};
