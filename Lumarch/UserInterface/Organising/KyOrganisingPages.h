#pragma once
// Puts the organising pages into the main window and starts their services: the good, medium and poor pages
// (sidebar nodes 103, 104, 105), large images (106), long videos (113) and screenshots (115) through the page
// registry; the videos page's gathering operation; and the screenshot collector, prepared with its recogniser.
// Main thread only.
#include <functional>
#include <memory>
#include <vector>

class KyImageItemModel;
class QWidget;

// Registers the pages and the videos operation once; later calls do nothing.
void KyOrganisingPagesRegister();
// Prepares the screenshot collector (its first scan follows the file-system model's first finished load).
void KyStartOrganisingServices();
// Who makes a good-images album from the good page's chosen records (a sheet over `host`); without one that page
// offers no album.
void KySetGoodImagesAlbumMaker(
    std::function<void(QWidget* host, const std::vector<std::shared_ptr<KyImageItemModel>>& records)> maker);
