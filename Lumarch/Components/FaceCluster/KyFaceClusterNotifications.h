#pragma once
// The face-analysis notifications (default centre), shared by the client, the group-photo store and their readers.
inline constexpr const char* KyNFaceClusterProgressUpdated = "KyNFaceClusterProgressUpdated";
inline constexpr const char* KyNFaceClusterFamiliarUpdated = "KyNFaceClusterFamiliarUpdated";
inline constexpr const char* Ky_OnFaceGroupPhotoCountChangeNotification = "Ky_OnFaceGroupPhotoCountChangeNotification";
