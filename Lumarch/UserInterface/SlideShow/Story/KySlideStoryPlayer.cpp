/*
 * Drives a story player whose media is prepared off the main thread. setMediaItems() hands the
 * assets to the shared loader, whose callback collects their media sources and posts them to the
 * main queue, where itemsLoaded() gives them to the player. Play and seek requests made during a
 * load are stored and carried out after that.
 */
#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryPlayer.h"

#include <utility>

#include "Lumarch/Components/Story/OvraStoryAsset.h"
#include "Lumarch/Components/Story/OvraStoryPlayer.h"
#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"
#include "Lumarch/UserInterface/Story/KyOpenGLView.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

// The slides' assets, in order, for the item loader.
class AssetList : public OvraStoryDataSource {
 public:
  explicit AssetList(std::vector<std::shared_ptr<OvraStoryAsset>> assets) : assets_(std::move(assets)) {}
  std::vector<std::shared_ptr<OvraStoryAsset>> storyDataSource_storyAssets() override { return assets_; }

 private:
  std::vector<std::shared_ptr<OvraStoryAsset>> assets_;
};

}  // namespace

std::shared_ptr<KySlideStoryLivePlayer> KySlideStoryLivePlayer::create() {
  // The object must be held by a shared_ptr: setMediaItems() relies on weak_from_this(), which
  // would otherwise be empty and the loaded items would be dropped.
  std::shared_ptr<KySlideStoryLivePlayer> live(new KySlideStoryLivePlayer());
  // The style's music plays beside the story (the page's music), not from the template player.
  OvraStoryPlayer::Options options;
  options.playsSound = false;
  live->player_ = OvraStoryPlayer::create(std::move(options));
  return live;
}

KySlideStoryLivePlayer::~KySlideStoryLivePlayer() = default;

void KySlideStoryLivePlayer::setDelegate(OvraStoryPlayerDelegate* delegate) { player_->setDelegate(delegate); }

QWidget* KySlideStoryLivePlayer::playerView() {
  auto* surface = dynamic_cast<KyOpenGLViewSurface*>(player_->playerView());
  return surface ? surface->widget() : nullptr;
}

void KySlideStoryLivePlayer::setThemeFile(const std::string& path) { player_->setThemeFile(path); }

void KySlideStoryLivePlayer::setMediaItems(std::vector<std::shared_ptr<OvraStoryAsset>> assets) {
  // If a second list arrives during load 1, the generation becomes 2. Load 1 then fails the check
  // in itemsLoaded(), and loading_ stays true until load 2 is in.
  const std::uint64_t generation = ++generation_;
  loading_ = true;
  std::weak_ptr<KySlideStoryLivePlayer> weak = weak_from_this();
  auto list = std::make_shared<AssetList>(assets);
  OvraTempleteItemLoader::sharedInstance().loadData(
      list, [weak, generation, assets](OvraTempleteItemLoader::Items) {
        // Still on the loader's queue: the assets' facts are read here, not on the main thread.
        std::vector<std::shared_ptr<const OvraStoryMediaSource>> sources;
        sources.reserve(assets.size());
        // Null assets are skipped, so three assets with a null second one give two sources, and
        // positions after the gap shift down.
        for (const auto& asset : assets)
          if (asset) sources.push_back(asset->storyMediaSource());
        platform::DispatchQueue::main().async([weak, generation, sources = std::move(sources)]() mutable {
          if (auto self = weak.lock()) self->itemsLoaded(generation, std::move(sources));
        });
      });
}

void KySlideStoryLivePlayer::itemsLoaded(std::uint64_t generation,
                                         std::vector<std::shared_ptr<const OvraStoryMediaSource>> sources) {
  if (generation != generation_) return;
  loading_ = false;
  player_->setMediaItems(sources);
  // The seek comes before the play so that playback starts at the wanted position. Each exchange
  // clears the request, so it is not repeated after a later load.
  if (const auto seek = std::exchange(wantSeek_, std::nullopt)) player_->seekTo(*seek);
  if (std::exchange(wantPlay_, false)) player_->play();
}

void KySlideStoryLivePlayer::setFilter(const std::string& path) { player_->setFilter(path); }

void KySlideStoryLivePlayer::play() {
  if (loading_) {
    wantPlay_ = true;
    return;
  }
  player_->play();
}

void KySlideStoryLivePlayer::pause() {
  // Cancels a play still waiting for a load, but keeps a stored seek.
  wantPlay_ = false;
  player_->pause();
}

void KySlideStoryLivePlayer::seekTo(float seconds) {
  if (loading_) {
    // Only the last position counts: seeks to 2 and then 5 during a load end in one seek to 5.
    wantSeek_ = seconds;
    return;
  }
  player_->seekTo(seconds);
}

void KySlideStoryLivePlayer::refreshFrame() { player_->refreshFrame(); }

bool KySlideStoryLivePlayer::isPlaying() const { return (loading_ && wantPlay_) || player_->isPlaying(); }

double KySlideStoryLivePlayer::duration() const { return player_->duration(); }

// Touches none of the loading fields, which belong to the main thread, because this call runs on
// another one.
void KySlideStoryLivePlayer::destroy() { player_->destroy(); }
