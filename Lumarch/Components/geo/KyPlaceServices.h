#pragma once
// Start-up of places: the single-image geocoder of the image records (placemark cache, then KyGeocoder), the
// located-image data source's observers, the geo index service, the network watch that re-runs a failed
// geocoding, and one IP-location request. Called once on the main thread, 0.2 s after launch.
#include <memory>

class KyReverseGeocoder;

namespace KyPlaceServices {

void start();
// The geocoder the image records use: the placemark cache within 0.005 degrees, else KyGeocoder; the answer is
// turned into the records' placemark (locality: the place name; name: the recommended address, else the address).
std::shared_ptr<KyReverseGeocoder> makeItemGeocoder();

}  // namespace KyPlaceServices
