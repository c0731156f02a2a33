#pragma once
// Login and album upload as the rest of the program sees them: the login manager, the upload records and the upload
// manager.
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"
#include "Lumarch/Components/Cloud/Upload/KyImageUploadManager.h"
#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
