#pragma once
// What a player page tells the page that holds it (the editor): the user asked to edit, and the story player's
// callbacks (all optional, on the main queue). Main thread only.
#include "Lumarch/Components/Story/OvraStoryPlayer.h"

class KySlideShowViewControllerDelegate : public OvraStoryPlayerDelegate {
 public:
  // The toolbar's edit button was pressed.
  virtual void enterEditPlayerMode() = 0;
};
