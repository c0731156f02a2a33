#include "Lumarch/UserInterface/Viewer/KyImageGifView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/imageio/ImageReader.h"

namespace {
// A GIF with more frames than this is shown with its first ones only (a hostile file must not exhaust memory).
constexpr std::size_t kMaxFrames = 2000;
constexpr std::uint64_t kMaxTotalPixels = std::uint64_t{1} << 29;
}  // namespace

KyImageGifView::KyImageGifView(QWidget* parent) : QWidget(parent) {
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { showFrame(current_ + 1); });
  setContextMenuPolicy(Qt::PreventContextMenu);
}

KyImageGifView::~KyImageGifView() = default;

void KyImageGifView::updateGifFile(const std::filesystem::path& url, QSizeF oriWindowSize) {
  if (url.empty()) return;
  url_ = url;
  state_.oriWidth = oriWindowSize.width();
  state_.oriHeight = oriWindowSize.height();
  displayZoom_ = 1.0;  // a new page starts unzoomed and unturned; the factors themselves are kept
  const std::uint64_t generation = ++generation_;
  timer_->stop();
  frames_.clear();
  durationsMs_.clear();
  current_ = 0;
  update();
  std::weak_ptr<int> alive = alive_;
  platform::DispatchQueue::global(platform::QualityOfService::UserInitiated).async([this, alive, generation, url] {
    std::vector<QImage> frames;
    std::vector<int> durations;
    if (auto reader = platform::ImageReader::createWithPath(url)) {
      const std::size_t count = std::min(reader->frameCount(), kMaxFrames);
      std::uint64_t pixels = 0;
      for (std::size_t i = 0; i < count; ++i) {
        auto bitmap = reader->decodeFrame(i);
        if (!bitmap || bitmap->isNull()) break;
        pixels += static_cast<std::uint64_t>(bitmap->width) * static_cast<std::uint64_t>(bitmap->height);
        if (pixels > kMaxTotalPixels) break;
        QImage frame(bitmap->pixels.data(), bitmap->width, bitmap->height,
                     static_cast<qsizetype>(bitmap->bytesPerRow()), QImage::Format_RGBA8888);
        frames.push_back(frame.copy());
        const double seconds = reader->frameDuration(i);
        durations.push_back(std::max(20, static_cast<int>(seconds * 1000 + 0.5)));
      }
    }
    if (frames.empty()) KyLogWarn("gif: no frame decoded from %s", url.c_str());
    platform::DispatchQueue::main().async(
        [this, alive, generation, frames = std::move(frames), durations = std::move(durations)]() mutable {
          if (alive.expired() || generation != generation_) return;
          frames_ = std::move(frames);
          durationsMs_ = std::move(durations);
          showFrame(0);
        });
  });
}

void KyImageGifView::showFrame(std::size_t index) {
  if (frames_.empty()) return;
  current_ = index % frames_.size();
  update();
  if (frames_.size() > 1) timer_->start(durationsMs_[current_]);
}

void KyImageGifView::zoomIn() {
  displayZoom_ = state_.zoom(true);
  update();
}
void KyImageGifView::zoomOut() {
  displayZoom_ = state_.zoom(false);
  update();
}
void KyImageGifView::oneToOne() {
  displayZoom_ = state_.oneToOne();
  update();
}
void KyImageGifView::fitToWindow() {
  if (auto zoom = state_.fit(width(), height())) {
    displayZoom_ = *zoom;
    update();
  }
}
void KyImageGifView::rotateToLeft() {
  state_.rotate(true);
  update();
}
void KyImageGifView::rotateToRight() {
  state_.rotate(false);
  update();
}

void KyImageGifView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Every resize fits the picture into the view; the zoom factor of the commands is left as it is.
  if (!frames_.empty() && frames_.front().width() > 0 && frames_.front().height() > 0)
    displayZoom_ = std::min(static_cast<double>(width()) / frames_.front().width(),
                            static_cast<double>(height()) / frames_.front().height());
}

void KyImageGifView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 204));
  if (frames_.empty()) return;
  const QImage& frame = frames_[current_];
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(state_.rotateValue);  // CSS-style: positive turns clockwise
  p.scale(displayZoom_, displayZoom_);
  p.drawImage(QPointF(-frame.width() / 2.0, -frame.height() / 2.0), frame);
}

void KyImageGifView::mousePressEvent(QMouseEvent* event) {
  setCursor(Qt::ArrowCursor);
  if (event->button() == Qt::LeftButton && window() && window()->windowHandle())
    window()->windowHandle()->startSystemMove();
  event->accept();
}

// Left to the viewer's root view, which offers the file's commands.
void KyImageGifView::contextMenuEvent(QContextMenuEvent* event) { event->ignore(); }
