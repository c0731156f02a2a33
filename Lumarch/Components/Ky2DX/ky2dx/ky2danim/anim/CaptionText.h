#pragma once
// Caption placeholders: "${name}" for the album's properties, "${random-list}" for a random text of a named list,
// "${time-y0}".."${time-s1}" for single digits of the album's date and "${now-...}" for those of the current time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"

namespace bean {
class BNRandomText;
}

namespace anim {

using RandomTexts = std::vector<std::shared_ptr<bean::BNRandomText>>;

std::string expandCaptionText(const PropertyMap& properties, const RandomTexts& templateTexts,
                              const RandomTexts& sceneTexts, const char* text);
// Sets "time", "datetime", "timestamp", "longdate", ... "weekidx" and "weekday" for a time in milliseconds.
void fillTimeVariables(PropertyMap& properties, std::uint64_t milliseconds);

// The first position of `what` at or after `from`, or npos.
size_t findText(const std::string& text, const std::string& what, size_t from);
// Replaces every occurrence, never searching inside text it inserted.
void replaceAll(std::string& text, const std::string& what, const std::string& with);

}  // namespace anim
