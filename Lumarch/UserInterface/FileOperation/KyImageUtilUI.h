#pragma once
// The image utilities that need the screen, beside the service KyImageUtil: printing an image, copying files to
// the clipboard, the sidebar's folder icons, and the compress flow (save panel, progress sheet, the compress task
// through KyImageUtil). The image pages call these from their context menus.
//
// Main thread only. The two panels (save, print) can be replaced for tests, which cannot answer a dialog.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KyFileOperationSession;
class QIcon;
class QPrinter;
class QWidget;

namespace platform {
class Bundle;
}

class KyImageUtilUI {
 public:
  // Called once when the save panel ends: the chosen archive path, or nothing when the user did not choose.
  using SavePanelCompletion = std::function<void(std::optional<std::filesystem::path> chosen)>;
  // Asks for the archive's name and place over `host` (may be null) and returns at once.
  using SavePanelRunner = std::function<void(QWidget* host, SavePanelCompletion done)>;
  // Lets the user set up `printer` for a print job over `parent` (may be null); true to print.
  using PrintPanelRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;

  KyImageUtilUI() = delete;

  // Prints the image file at `path` (a path or a "file:" URL), upright as its orientation says. Nothing for an
  // empty path; a file that cannot be decoded is logged and nothing is printed.
  static void printImageWithFile(const std::filesystem::path& path);
  // Prints `view` (nothing for null) on one page: shrunk to fit the page in both directions, aspect ratio kept,
  // never enlarged past its size in points. The print panel runs first; the printer and the user's settings in it
  // are kept for the next print.
  static void printImageWithView(QWidget* view);

  // Puts the files on the clipboard so that file managers can paste them (file URLs, also in the form GNOME's
  // and compatible file managers read), after clearing it. True when the clipboard then holds them; a debug line
  // says which.
  static bool copyImagesWithURLS(const std::vector<std::filesystem::path>& urls);

  // The sidebar icon of a folder: the image that KyImageUtil::imageIconFromPath names, from the resource folder's
  // "images" (<name>.png, else <name>.svg); the style's folder icon when the resource is missing or unreadable.
  static QIcon imageIconFromPath(const std::string& path);
  static QIcon imageIconFromPath(const std::string& path, const platform::Bundle& resources);

  // The compress command: asks for the archive (proposed "images.zip") in a save panel over `host`; on a choice,
  // shows the progress sheet over `host` and compresses `urls` on `session` (the shared one by default). Returns
  // at once; nothing happens for an empty list or when the panel is not confirmed.
  static void compressImagesWithURLs(std::vector<std::filesystem::path> urls, QWidget* host,
                                     std::shared_ptr<KyFileOperationSession> session = nullptr);

  // The real panels: a window-modal save dialog on `host`'s window (not the desktop's own, which not every
  // session has) that asks before replacing a file and always ends the name in ".zip". The print dialog is the
  // print module's own (opened on the first print).
  static void runSavePanel(QWidget* host, SavePanelCompletion done);
  // Replace the panels (tests); an empty function puts the real one back.
  static void setSavePanelRunner(SavePanelRunner runner);
  static void setPrintPanelRunner(PrintPanelRunner runner);
};
