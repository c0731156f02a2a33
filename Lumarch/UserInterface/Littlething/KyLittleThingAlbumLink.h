#pragma once
// Everything the memories page reads of the memory-album engine beyond the album record's plain fields, in one
// place: the album list (the manager, as a KyLittleThingAlbumSource), the persons noted on an album, and its list
// cover. Main thread unless said.
#include <QImage>
#include <memory>
#include <vector>

#include "Lumarch/UserInterface/Littlething/KyLittlethingAlbumItem.h"

class KyLittleThingAlbumSource;
class KyPickedLittleThing;

// The album list of the running program.
std::shared_ptr<KyLittleThingAlbumSource> KyLittleThingDefaultAlbumSource();

// The persons noted on the album, in its order (all of them; the tile shows the first five).
std::vector<KyLittlethingAlbumItem::Face> KyLittleThingAlbumFaces(const KyPickedLittleThing& album);
// Notes the persons on the album, as the engine's face step does (people pages and tests).
void KyLittleThingSetAlbumFaces(KyPickedLittleThing& album, const std::vector<KyLittlethingAlbumItem::Face>& faces);

// The album's list cover if it is at hand without reading a file; null otherwise.
QImage KyLittleThingCachedListCover(const KyPickedLittleThing& album, qreal scale);
// The album's list cover, read and rendered (600 x 330 points at `scale`, covering); null when the cover is not an
// image that can be read. Reads the file: call it off the main thread.
QImage KyLittleThingListCover(const KyPickedLittleThing& album, qreal scale);
