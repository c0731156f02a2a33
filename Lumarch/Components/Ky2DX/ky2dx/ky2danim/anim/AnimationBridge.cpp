#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationBridge.h"

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLoader.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Base.h"

namespace anim {

Animation2Base* createTemplateAnimation(const char* path, AnimationAlbum* album, const char* filterPath,
                                        int emptyFilter, std::string* error) {
  Animation2Base* player = loadAnimation2Template(0, path, error);
  if (!player) return nullptr;
  AnimationOptions options;
  options.filterPath = filterPath ? filterPath : "";
  options.emptyFilter = emptyFilter != 0;
  if (!player->prepare(album, options)) {
    if (error) *error = "the album cannot be laid out by this template";
    player->release();
    delete player;
    return nullptr;
  }
  return player;
}

void destroyTemplateAnimation(Animation2Base* player) {
  if (!player) return;
  player->release();
  delete player;
}

float animationDuration(Animation2Base* player) { return player->info()->duration; }
float animationCurrentTime(Animation2Base* player) { return player->currentTime(); }
int animationWidth(Animation2Base* player) { return player->info()->width; }
int animationHeight(Animation2Base* player) { return player->info()->height; }
int animationFrameRate(Animation2Base* player) { return player->info()->frameRate; }
int animationAudioChannels(Animation2Base* player) { return player->info()->channels; }
int animationAudioSampleRate(Animation2Base* player) { return player->info()->sampleRate; }
int animationAudioBits(Animation2Base* player) { return player->info()->bitsPerSample; }

bool animationRenderFrame(Animation2Base* player, bool advance, bool flipY, int* audioFrames) {
  return player->renderFrame(flipY, advance, audioFrames);
}

void animationSeek(Animation2Base* player, float seconds) { player->seek(seconds); }
void animationSetOfflineMode(Animation2Base* player, bool offline) { player->setOfflineMode(offline); }

void animationSetMusic(Animation2Base* player, const std::string& path) {
  if (!path.empty()) player->setMusic(path);
}

void animationSetMusicRange(Animation2Base* player, float start, float length) {
  player->setMusicRange({start, length});
}

void animationSetVolumes(Animation2Base* player, float originalVolume, float musicVolume) {
  player->setVolumes({musicVolume, originalVolume, 1.0f});
}

void animationSetFilter(Animation2Base* player, const char* filterPath, int emptyFilter) {
  AnimationOptions options;
  options.filterPath = filterPath ? filterPath : "";
  options.emptyFilter = emptyFilter != 0;
  player->setFilter(options);
}

const std::int16_t* animationAudioData(Animation2Base* player) { return player->audioData(); }
const char* animationJson(Animation2Base* player) { return player->toJson(); }

}  // namespace anim
