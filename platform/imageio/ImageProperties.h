#pragma once
// The key names of an image's property dictionary, as the platform's image sources name them. Top-level keys hold
// numbers and strings; the "{Exif}", "{TIFF}" and "{GPS}" keys hold dictionaries of their own.
//
// Value types, by key:
//   PixelWidth, PixelHeight, Depth, Orientation (1-8 as the file says), DPIWidth, DPIHeight: numbers
//   ColorModel: "RGB", "Gray", "CMYK" or "Lab";  HasAlpha: bool
//   {GPS} Latitude, Longitude: degrees as positive reals, the hemisphere in LatitudeRef ("N"/"S") and
//         LongitudeRef ("E"/"W"); Altitude (metres, with AltitudeRef 0 above / 1 below sea level); TimeStamp
//         "HH:mm:ss[.ss]" (UTC); DateStamp "yyyy:MM:dd"
//   {Exif} DateTimeOriginal, DateTimeDigitized: "yyyy:MM:dd HH:mm:ss"; ISOSpeedRatings, ExifVersion: arrays
//   {TIFF} Make, Model, Software, DateTime: strings
// A key is present only when the file holds the value; nothing is made up (no default DPI, no default orientation).
namespace platform::imageprop {

inline constexpr const char* kPixelWidth = "PixelWidth";
inline constexpr const char* kPixelHeight = "PixelHeight";
inline constexpr const char* kDepth = "Depth";
inline constexpr const char* kOrientation = "Orientation";
inline constexpr const char* kColorModel = "ColorModel";
inline constexpr const char* kHasAlpha = "HasAlpha";
inline constexpr const char* kDPIWidth = "DPIWidth";
inline constexpr const char* kDPIHeight = "DPIHeight";

inline constexpr const char* kColorModelRGB = "RGB";
inline constexpr const char* kColorModelGray = "Gray";
inline constexpr const char* kColorModelCMYK = "CMYK";
inline constexpr const char* kColorModelLab = "Lab";

inline constexpr const char* kExifDictionary = "{Exif}";
inline constexpr const char* kTIFFDictionary = "{TIFF}";
inline constexpr const char* kGPSDictionary = "{GPS}";

// {Exif}
inline constexpr const char* kExifDateTimeOriginal = "DateTimeOriginal";
inline constexpr const char* kExifDateTimeDigitized = "DateTimeDigitized";
inline constexpr const char* kExifSubsecTimeOriginal = "SubsecTimeOriginal";
inline constexpr const char* kExifOffsetTimeOriginal = "OffsetTimeOriginal";
inline constexpr const char* kExifExposureTime = "ExposureTime";
inline constexpr const char* kExifFNumber = "FNumber";
inline constexpr const char* kExifISOSpeedRatings = "ISOSpeedRatings";
inline constexpr const char* kExifFocalLength = "FocalLength";
inline constexpr const char* kExifFocalLenIn35mmFilm = "FocalLenIn35mmFilm";
inline constexpr const char* kExifPixelXDimension = "PixelXDimension";
inline constexpr const char* kExifPixelYDimension = "PixelYDimension";
inline constexpr const char* kExifLensModel = "LensModel";
inline constexpr const char* kExifFlash = "Flash";
inline constexpr const char* kExifVersion = "ExifVersion";
inline constexpr const char* kExifUserComment = "UserComment";

// {TIFF}
inline constexpr const char* kTIFFMake = "Make";
inline constexpr const char* kTIFFModel = "Model";
inline constexpr const char* kTIFFSoftware = "Software";
inline constexpr const char* kTIFFDateTime = "DateTime";
inline constexpr const char* kTIFFOrientation = "Orientation";
inline constexpr const char* kTIFFXResolution = "XResolution";
inline constexpr const char* kTIFFYResolution = "YResolution";
inline constexpr const char* kTIFFResolutionUnit = "ResolutionUnit";

// {GPS}
inline constexpr const char* kGPSLatitude = "Latitude";
inline constexpr const char* kGPSLatitudeRef = "LatitudeRef";
inline constexpr const char* kGPSLongitude = "Longitude";
inline constexpr const char* kGPSLongitudeRef = "LongitudeRef";
inline constexpr const char* kGPSAltitude = "Altitude";
inline constexpr const char* kGPSAltitudeRef = "AltitudeRef";
inline constexpr const char* kGPSTimeStamp = "TimeStamp";
inline constexpr const char* kGPSDateStamp = "DateStamp";
inline constexpr const char* kGPSSpeed = "Speed";
inline constexpr const char* kGPSSpeedRef = "SpeedRef";
inline constexpr const char* kGPSImgDirection = "ImgDirection";
inline constexpr const char* kGPSImgDirectionRef = "ImgDirectionRef";
inline constexpr const char* kGPSVersion = "GPSVersion";

}  // namespace platform::imageprop
