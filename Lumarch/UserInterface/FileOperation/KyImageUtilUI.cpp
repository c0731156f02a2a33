#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/Operations/KyImageUtil.h"
#include "Lumarch/UserInterface/FileOperation/KyFileOperationIndicatorSheetVC.h"
#include "Lumarch/UserInterface/FileOperation/print/KyPrintModule.h"
#include "platform/system/Bundle.h"

namespace fs = std::filesystem;

namespace {

// Replaced by tests; empty means the real panel. Main thread only.
KyImageUtilUI::SavePanelRunner& savePanelRunner() {
  static KyImageUtilUI::SavePanelRunner runner;
  return runner;
}

KyImageUtilUI::PrintPanelRunner& printPanelRunner() {
  static KyImageUtilUI::PrintPanelRunner runner;
  return runner;
}

QString qstr(const std::string& s) { return QString::fromStdString(s); }

QString localized(const char* text) { return qstr(platform::Bundle::main().localizedString(text)); }

// A path as given, or the path of a "file:" URL; absolute, so that its URL names the same file anywhere.
fs::path localFile(const fs::path& pathOrUrl) {
  const std::string text = pathOrUrl.string();
  fs::path p = pathOrUrl;
  if (text.rfind("file:", 0) == 0) {
    if (auto fromUrl = LumarchPath::pathFromFileURLString(text)) p = *fromUrl;
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(p, ec);
  return ec ? p : absolute;
}

// What an image file shows, upright; a null image when it cannot be decoded.
QImage decodeImage(const fs::path& path, QString* why) {
  const QString file = qstr(path.string());
  QImageReader reader(file);
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) *why = reader.errorString();
  return image;
}

// An image at its pixel size, for printing a file the way a view is printed.
class ImageView final : public QWidget {
 public:
  explicit ImageView(QImage image) : image_(std::move(image)) { resize(image_.size()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image_);
  }

 private:
  const QImage image_;
};

// The save dialog of the compress command. Whatever the user types, the archive's name ends in ".zip"; the name
// is completed before the dialog's own check, so replacing an existing file is always asked first.
class ZipSavePanel final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1) {
      const QFileInfo chosen(files.first());
      if (!chosen.isDir() && chosen.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0) {
        selectFile(chosen.absoluteFilePath() + QLatin1String(".zip"));
      }
    }
    QFileDialog::accept();
  }
};

// The folder the save panel opens in: the one chosen last in this run, at first the Documents folder.
QString& lastSaveFolder() {
  static QString folder;
  return folder;
}

}  // namespace

void KyImageUtilUI::setSavePanelRunner(SavePanelRunner runner) { savePanelRunner() = std::move(runner); }

void KyImageUtilUI::setPrintPanelRunner(PrintPanelRunner runner) { printPanelRunner() = std::move(runner); }

void KyImageUtilUI::printImageWithFile(const fs::path& path) {
  if (path.empty()) return;
  const fs::path file = localFile(path);
  QString why;
  const QImage image = decodeImage(file, &why);
  if (image.isNull()) {
    KyLogError("Cannot print %s: the image cannot be decoded (%s)", file.c_str(), why.toUtf8().constData());
    return;
  }
  ImageView view(image);
  printImageWithView(&view);
}

void KyImageUtilUI::printImageWithView(QWidget* view) {
  if (view == nullptr) return;
  std::string missing;
  const auto print = KyPrintEntry<KyPrintViewFn>("halcyra_print_view", &missing);
  if (print == nullptr) {
    KyLogError("Cannot print: %s", missing.c_str());
    return;
  }
  QWidget* parent = view->isWindow() ? QApplication::activeWindow() : view->window();
  // A replaced panel (tests) is called back through the module with the module's printer.
  const KyPrintPanelFn panel = [](void* runner, QPrinter& printer, QWidget* over) {
    return (*static_cast<PrintPanelRunner*>(runner))(printer, over);
  };
  PrintPanelRunner& runner = printPanelRunner();
  char why[512] = {};
  switch (print(view, parent, runner ? panel : nullptr, &runner, why, sizeof why)) {
    case kKyPrintNothing: KyLogWarn("Nothing to print: the view is empty"); break;
    case kKyPrintFailed: KyLogError("%s", why); break;
    default: break;
  }
}

bool KyImageUtilUI::copyImagesWithURLS(const std::vector<fs::path>& urls) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  QList<QUrl> list;
  QByteArray gnomeFiles("copy");
  for (const auto& u : urls) {
    const QUrl url = QUrl::fromLocalFile(qstr(localFile(u).string()));
    list.append(url);
    gnomeFiles += '\n';
    gnomeFiles += url.toEncoded();
  }
  auto* mime = new QMimeData;
  mime->setUrls(list);
  // GNOME's file manager and those following it paste files only from this form; "copy" keeps the originals.
  mime->setData(QStringLiteral("x-special/gnome-copied-files"), gnomeFiles);
  clipboard->setMimeData(mime);  // the clipboard owns it

  const QMimeData* now = clipboard->mimeData();
  const bool ok = now != nullptr && now->urls() == list;
  if (ok) {
    KyLogDebug("paste was successful");
  } else {
    KyLogDebug("paste was error");
  }
  return ok;
}

QIcon KyImageUtilUI::imageIconFromPath(const std::string& path) {
  return imageIconFromPath(path, platform::Bundle::main());
}

QIcon KyImageUtilUI::imageIconFromPath(const std::string& path, const platform::Bundle& resources) {
  const std::string name = "images/" + KyImageUtil::imageIconFromPath(path);
  for (const char* extension : {"png", "svg"}) {
    const auto file = resources.pathForResource(name, extension);
    if (!file) continue;
    const QString qfile = qstr(file->string());
    if (QImageReader(qfile).canRead()) return QIcon(qfile);
  }
  return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
}

void KyImageUtilUI::runSavePanel(QWidget* host, SavePanelCompletion done) {
  auto* panel = new ZipSavePanel(host != nullptr ? host->window() : nullptr);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setOption(QFileDialog::DontUseNativeDialog, true);
  panel->setOption(QFileDialog::ReadOnly, false);  // the user may make a folder for the archive
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setFileMode(QFileDialog::AnyFile);
  panel->setNameFilter(QStringLiteral("*.zip"));
  panel->setDefaultSuffix(QStringLiteral("zip"));
  panel->setLabelText(QFileDialog::Accept, localized("压缩"));
  QString folder = lastSaveFolder();
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  panel->setDirectory(folder);
  panel->selectFile(QStringLiteral("images"));
  QObject::connect(panel, &QDialog::finished, panel, [panel, done = std::move(done)](int result) {
    std::optional<fs::path> chosen;
    const QStringList files = panel->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) {
      chosen = fs::path(files.first().toStdString());
      lastSaveFolder() = QFileInfo(files.first()).absolutePath();
    }
    done(std::move(chosen));
  });
  panel->open();
}

void KyImageUtilUI::compressImagesWithURLs(std::vector<fs::path> urls, QWidget* host,
                                           std::shared_ptr<KyFileOperationSession> session) {
  if (urls.empty()) return;
  QPointer<QWidget> sheetHost(host);  // the page may close while its panel is open
  auto done = [urls = std::move(urls), sheetHost, session](std::optional<fs::path> chosen) mutable {
    if (!chosen || chosen->empty()) return;
    const std::size_t count = urls.size();
    auto util = KyImageUtil::sharedInstance();
    util->compressImagesWithURLs(
        std::move(urls), *chosen,
        [count, sheetHost, util](const KyFileOperationCompressTask& task) {
          auto sheet = KyFileOperationIndicatorSheetVC::indicatorSheetWithTitle(
              KyImageUtil::compressTitleForItemCount(count), task.totalFileSize(), util);
          sheet->presentAsSheetOf(sheetHost.data());
          return std::shared_ptr<KyFileOperationProgressIndicator>(sheet);
        },
        std::move(session));
  };
  if (savePanelRunner()) {
    savePanelRunner()(host, std::move(done));
  } else {
    runSavePanel(host, std::move(done));
  }
}
