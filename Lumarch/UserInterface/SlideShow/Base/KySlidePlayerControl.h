#pragma once
// The play commands of a slide-show page, as its toolbar and its window send them. Every command is required; a
// page answers the ones it does not support with nothing (the plain player has no stop, replay or volume steps, the
// story page no volume steps), and nothing sends those. Main thread only.
class KySlidePlayerControl {
 public:
  virtual ~KySlidePlayerControl() = default;
  virtual void play() = 0;
  virtual void resume() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void replay() = 0;
  virtual void previous() = 0;
  virtual void next() = 0;
  virtual void volumeUp() = 0;
  virtual void volumeDown() = 0;
  // True silences the music; false gives it back.
  virtual void silentMode(bool silent) = 0;
};
