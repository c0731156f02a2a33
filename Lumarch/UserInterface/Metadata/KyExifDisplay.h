#pragma once
// How the metadata panel writes EXIF values and names for a photo's user: "f/4" instead of 4/1, "1/80 s", "6 mm",
// "ISO 100", flash, metering and exposure-program names in Chinese, "sRGB", "2.30" for an Exif version, and
// Chinese labels for the Exif directory's tags. Works on the datum records of KyMetadataModel; no toolkit, no
// state.
#include <string>

#include "platform/data/Value.h"

namespace KyExifDisplay {

// The value of the datum record `record` of `key` ("Exif.Photo.FNumber") as a photo's user reads it; "-" for a
// missing record. Values this does not know are shown as the record's plain text, rationals as decimals.
std::string valueText(const std::string& key, const platform::Value& record);
// The label of a datum: Chinese for the tags a photo's user meets, else the record's own label.
std::string labelText(const std::string& key, const platform::Value& record);

}  // namespace KyExifDisplay
