#pragma once
// The flat functions through which a story front end builds albums and creates, drives and destroys template
// players without seeing their classes. Every player function runs on the thread that prepared the player.
#include <cstdint>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"

namespace anim {

class Animation2Base;

// Loads and prepares a player for the template file over the album; null (the reason in `error`) when the file is
// no playable template or the album cannot be laid out.
Animation2Base* createTemplateAnimation(const char* path, AnimationAlbum* album, const char* filterPath,
                                        int emptyFilter, std::string* error = nullptr);
void destroyTemplateAnimation(Animation2Base* player);
float animationDuration(Animation2Base* player);
float animationCurrentTime(Animation2Base* player);
int animationWidth(Animation2Base* player);
int animationHeight(Animation2Base* player);
int animationFrameRate(Animation2Base* player);
int animationAudioChannels(Animation2Base* player);
int animationAudioSampleRate(Animation2Base* player);
int animationAudioBits(Animation2Base* player);
// Note the order of the flags: advance, then flipY.
bool animationRenderFrame(Animation2Base* player, bool advance, bool flipY, int* audioFrames);
void animationSeek(Animation2Base* player, float seconds);
void animationSetOfflineMode(Animation2Base* player, bool offline);
void animationSetMusic(Animation2Base* player, const std::string& path);
void animationSetMusicRange(Animation2Base* player, float start, float length);
void animationSetVolumes(Animation2Base* player, float originalVolume, float musicVolume);
void animationSetFilter(Animation2Base* player, const char* filterPath, int emptyFilter);
const std::int16_t* animationAudioData(Animation2Base* player);
const char* animationJson(Animation2Base* player);

}  // namespace anim
