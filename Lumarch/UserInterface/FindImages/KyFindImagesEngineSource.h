#pragma once
// The find pages' home source over the program's find engine and search history: the engine's answers turned into
// the pages' plain data. Main thread only (the engine answers there).
#include "Lumarch/UserInterface/FindImages/KyFindImagesPageModels.h"

KyFindImagesHomeSource KyFindImagesEngineHomeSource();
