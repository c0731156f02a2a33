#pragma once
// Names of the notices the toolbar posts and the pages answer (a light header: pages need only the names).

inline constexpr const char* Ky_ChangeViewShowTypeNotification = "Ky_ChangeViewShowTypeNotification";
inline constexpr const char* Ky_UpdateRowItemCountNotification = "Ky_UpdateRowItemCountNotification";
inline constexpr const char* Ky_FindImagesToolBarGoBackNotification = "Ky_FindImagesToolBarGoBackNotification";
inline constexpr const char* Ky_FindImagesToolBarShowSearchFieldAssociateNotification =
    "Ky_FindImagesToolBarShowSearchFieldAssociateNotification";
// The device page's view (a `long`: 1 by day, 0 the plain grid); the toolbar's sort works on the plain grid only.
inline constexpr const char* Ky_OnDeviceChangeViewTypeNotification = "Ky_OnDeviceChangeViewTypeNotification";
