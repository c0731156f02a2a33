#pragma once
// A small window for trying a story by hand until the slide show plays them: the photos and videos of a folder, one
// of the templates the template manager knows (the built-ins by name), played live in the player's view with the
// template's music, and exported to an MP4 the user names. Progress and errors are shown in plain words. Main thread
// only; the window frees itself (and its player) when closed.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Story/OvraStoryPlayer.h"
#include "Lumarch/Components/Story/OvraTempleteManager.h"

class KyStoryRenderOutput;
class OvraStoryAsset;
class OvraStoryRender;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class KyStoryToolWindow : public QWidget, private OvraStoryPlayerDelegate {
 public:
  static constexpr int kMaxItems = OvraStoryPlayer::kMaxMediaItems;

  // `makeAudioPlayer`: the sound output (tests hand in their own; empty: the program's).
  explicit KyStoryToolWindow(QWidget* parent = nullptr,
                             std::function<std::unique_ptr<PCMPlayer>()> makeAudioPlayer = {});
  ~KyStoryToolWindow() override;

  // The pictures and videos of `folder` (not its sub-folders), by name; false with a message when it holds none.
  bool setFolder(const QString& folder);
  // Picks the template with that id from the list; false when it is not there.
  bool selectTemplate(const std::string& templateId);
  // Loads the story (in the background) and plays it; the status says why when it cannot.
  void play();
  void pause();
  // Asks for the movie's name and exports to it.
  void chooseExportTarget();
  // Exports to `target` (a new file; an existing one is refused and left alone).
  void exportTo(const QString& target);
  void cancelExport();
  // The off-line preview of the loaded story in a window of its own (the renderer that also encodes frame by frame),
  // with its music; stopping it closes that window.
  bool startPreview();
  void stopPreview();
  bool previewing() const { return render_ != nullptr; }
  std::uint64_t previewFrames() const;

  // What the window shows, for tests.
  QString statusText() const;
  int exportState() const { return exportState_; }  // 0 none yet, else the export's last state (1 to 4)
  int progressValue() const;
  std::size_t itemCount() const { return assets_.size(); }
  const std::shared_ptr<OvraStoryPlayer>& player() const { return player_; }
  std::shared_ptr<const OvraTemplateData> currentTemplate() const;
  // The music of the current template: its "music.m4a" when present.
  std::string musicPath() const;
  // The captions the folder's story carries (its movie too).
  anim::CaptionTexts captionTexts() const;

 private:
  void chooseFolder();
  void fillTemplates();
  void setStatus(const QString& text);
  void updateButtons();
  // Hands the loaded items to the player with the template and music and starts it.
  void startStory(std::uint64_t generation);

  // OvraStoryPlayerDelegate (main thread).
  void storyPlayerPlaying(OvraStoryPlayer&) override;
  void storyPlayerPaused(OvraStoryPlayer&) override;
  void storyPlayerEnded(OvraStoryPlayer&) override;
  void storyPlayerSizeChanged(OvraStoryPlayer&, StorySize size) override;

  std::function<std::unique_ptr<PCMPlayer>()> makeAudioPlayer_;
  std::shared_ptr<OvraStoryPlayer> player_;
  std::shared_ptr<OvraStoryRender> render_;
  KyStoryRenderOutput* renderOutput_ = nullptr;  // owned by render_
  QPointer<QWidget> previewWindow_;
  std::vector<std::shared_ptr<OvraStoryAsset>> assets_;
  std::vector<OvraTemplateDataPtr> templates_;
  QString folder_;
  std::uint64_t generation_ = 0;  // of the item list; a load finished for an older list is dropped
  bool loaded_ = false;           // the player has the current items and template
  bool playing_ = false;
  bool exporting_ = false;
  std::shared_ptr<void> exportTask_;  // held while exporting: a closed main window waits for the movie
  int exportState_ = 0;
  QString exportTarget_;

  QLabel* folderLabel_ = nullptr;
  QComboBox* templateBox_ = nullptr;
  QPushButton* playButton_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* previewButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
};
