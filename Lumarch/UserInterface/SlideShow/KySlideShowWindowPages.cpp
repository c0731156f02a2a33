// The pages the slide-show windows hold: the one place that names the page classes.
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowController.h"

KySlideShowWindowController::PageMakers KySlideShowWindowController::programPageMakers() {
  PageMakers makers;
  // TODO: the plain player page and the editor page are built in their own libraries; until they are linked
  // here, no slide-show window opens (pages offer no slide show and the memory tiles no play button).
  return makers;
}
