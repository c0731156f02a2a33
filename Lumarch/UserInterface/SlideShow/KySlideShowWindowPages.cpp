// The pages the slide-show windows hold: the one place that names the page classes.
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowController.h"

#include <mutex>

#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditViewController.h"
#include "Lumarch/UserInterface/SlideShow/Player/KySlideShowViewController.h"
#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryViewController.h"

namespace {

// The editor plays the album as a story: its player page is the story page.
void installEditorPlayerPage() {
  static std::once_flag once;
  std::call_once(once, [] {
    KySlideEditViewController::setPlayerPageFactory([](KySlideEditViewController&) {
      auto story = std::make_shared<KySlideStoryViewController>();
      std::weak_ptr<KySlideStoryViewController> weak = story;
      KySlideEditViewController::PlayerPage page;
      page.page = story;
      page.previewStorySetup = [weak] {
        if (auto s = weak.lock()) s->previewStorySetup();
      };
      page.playStorySetup = [weak] {
        if (auto s = weak.lock()) s->playStorySetup();
      };
      return page;
    });
  });
}

}  // namespace

KySlideShowWindowController::PageMakers KySlideShowWindowController::programPageMakers() {
  PageMakers makers;
  makers.player = [](const std::shared_ptr<KySlideShowData>& document) {
    auto page = std::make_shared<KySlideShowViewController>();
    page->setIsNeedEdit(false);
    page->setShowData(document);
    return Page{page, nullptr};
  };
  makers.editor = [](const Album& album, const std::shared_ptr<KySlideShowData>& document) {
    installEditorPlayerPage();
    auto page = std::make_shared<KySlideEditViewController>();
    page->setLittleThing(album);
    page->setShowData(document);
    return Page{page, page.get()};
  };
  return makers;
}
