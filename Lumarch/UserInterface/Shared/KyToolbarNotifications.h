#pragma once
// Names of the notices the toolbar posts and the pages answer (a light header: pages need only the names).

inline constexpr const char* Ky_ChangeViewShowTypeNotification = "Ky_ChangeViewShowTypeNotification";
inline constexpr const char* Ky_UpdateRowItemCountNotification = "Ky_UpdateRowItemCountNotification";
inline constexpr const char* Ky_FindImagesToolBarGoBackNotification = "Ky_FindImagesToolBarGoBackNotification";
inline constexpr const char* Ky_FindImagesToolBarShowSearchFieldAssociateNotification =
    "Ky_FindImagesToolBarShowSearchFieldAssociateNotification";
