#include "Lumarch/UserInterface/Viewer/KyImageGifView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/UserInterface/Viewer/KyViewerPictureBudget.h"
#include "platform/imageio/ImageReader.h"

namespace {
constexpr int kPollMs = 15;  // how soon to look again when the next frame is not decoded yet
std::uint64_t gMaxHeldFrameBytesForTesting = 0;
std::atomic<int> gDecodeThreads{0};  // decode threads not ended yet, of every view
}  // namespace

// One load's decode, shared by the view and the decode thread. The thread decodes the file's frames in order into
// `ready` while fewer than `capacity` wait there; an animation that does not fit as a whole is decoded again from
// its first frame at every loop. A cancelled decode stops at its next frame; the view never sees its frames.
struct KyImageGifView::Decode {
  std::filesystem::path url;
  std::uint64_t maxBytes = 0;
  std::mutex mu;  // guards the members below
  std::condition_variable room;  // a frame was taken, or the decode was cancelled
  std::deque<Frame> ready;
  std::size_t capacity = 1;   // frames that may wait in `ready`
  std::size_t frameCount = 0; // of the file, once known
  bool whole = false;         // every frame fits: one pass, and the view keeps them to loop
  bool cancelled = false;
  bool ended = false;         // the thread is done

  static void run(const std::shared_ptr<Decode>& d) {
    auto reader = platform::ImageReader::createWithPath(d->url);
    const std::uint64_t frameBytes =
        reader ? static_cast<std::uint64_t>(reader->width()) * static_cast<std::uint64_t>(reader->height()) * 4 : 0;
    if (!reader || frameBytes == 0) {
      std::lock_guard lock(d->mu);
      d->ended = true;
      return;
    }
    const std::size_t count = reader->frameCount();
    const std::uint64_t fit = d->maxBytes / frameBytes;
    {
      std::lock_guard lock(d->mu);
      d->frameCount = count;
      d->whole = count <= fit || count == 1;
      // Two frames are the least an animation plays with, whatever their size: the one shown and the next one
      // (the reader keeps its own canvas between frames, so the next is never decoded from the start).
      d->capacity = d->whole ? count : static_cast<std::size_t>(std::max<std::uint64_t>(fit, 2) - 1);
    }
    for (;;) {
      std::size_t decoded = 0;
      reader->decodeFrames([&](std::size_t index, platform::Bitmap bitmap) {
        if (index >= count) return false;
        std::unique_lock lock(d->mu);
        // Copied only once there is room: a frame waiting here would be one more than the bound allows.
        d->room.wait(lock, [&] { return d->cancelled || d->ready.size() < d->capacity; });
        if (d->cancelled) return false;
        lock.unlock();
        QImage image(bitmap.pixels.data(), bitmap.width, bitmap.height, static_cast<qsizetype>(bitmap.bytesPerRow()),
                     QImage::Format_RGBA8888);
        Frame frame{image.copy(), std::max(20, static_cast<int>(reader->frameDuration(index) * 1000 + 0.5))};
        lock.lock();
        if (d->cancelled) return false;
        d->ready.push_back(std::move(frame));
        ++decoded;
        return true;
      });
      std::lock_guard lock(d->mu);
      if (d->cancelled || d->whole || decoded == 0) {
        if (decoded == 0 && !d->cancelled) KyLogWarn("gif: no frame decoded from %s", d->url.c_str());
        d->ended = true;
        return;
      }
    }
  }
  void cancel() {
    {
      std::lock_guard lock(mu);
      cancelled = true;
      ready.clear();
    }
    room.notify_all();
  }
};

std::uint64_t KyImageGifView::maxHeldFrameBytes() {
  return gMaxHeldFrameBytesForTesting ? gMaxHeldFrameBytesForTesting : KyViewerPictureBudget::kBudgetBytes / 2;
}

void KyImageGifView::setMaxHeldFrameBytesForTesting(std::uint64_t bytes) { gMaxHeldFrameBytesForTesting = bytes; }
int KyImageGifView::decodeThreadsForTesting() { return gDecodeThreads.load(); }

KyImageGifView::KyImageGifView(QWidget* parent) : QWidget(parent) {
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { advance(); });
  setContextMenuPolicy(Qt::PreventContextMenu);
}

KyImageGifView::~KyImageGifView() { stopPlaying(); }

void KyImageGifView::stopPlaying() {
  ++generation_;
  timer_->stop();
  if (decode_) decode_->cancel();  // its thread ends at its next frame and lets the state go
  decode_.reset();
  frames_.clear();
  shown_ = Frame{};
  firstFrame_ = QImage();
  frameCount_ = 0;
  current_ = 0;
  KyViewerPictureBudget::shared().remove(this);
  update();
}

void KyImageGifView::updateGifFile(const std::filesystem::path& url, QSizeF oriWindowSize) {
  if (url.empty()) return;
  stopPlaying();
  url_ = url;
  state_.oriWidth = oriWindowSize.width();
  state_.oriHeight = oriWindowSize.height();
  displayZoom_ = 1.0;  // a new page starts unzoomed and unturned; the factors themselves are kept
  auto decode = std::make_shared<Decode>();
  decode->url = url;
  decode->maxBytes = maxHeldFrameBytes();
  decode_ = decode;
  // A thread of its own: it waits while the frames ahead are full, for as long as the animation shows.
  gDecodeThreads.fetch_add(1);
  std::thread([decode] {
    Decode::run(decode);
    gDecodeThreads.fetch_sub(1);
  }).detach();
  timer_->start(0);
}

void KyImageGifView::advance() {
  if (!decode_) return;
  // Every frame kept: the animation loops from memory.
  if (frameCount_ > 1 && frames_.size() == frameCount_) {
    current_ = (current_ + 1) % frames_.size();
    shown_ = frames_[current_];
    update();
    timer_->start(shown_.durationMs);
    return;
  }
  Frame next;
  bool got = false, ended = false, whole = false;
  std::size_t count = 0;
  {
    std::lock_guard lock(decode_->mu);
    if (!decode_->ready.empty()) {
      next = std::move(decode_->ready.front());
      decode_->ready.pop_front();
      got = true;
    }
    ended = decode_->ended && decode_->ready.empty();
    whole = decode_->whole;
    count = decode_->frameCount;
  }
  decode_->room.notify_all();
  if (!got) {
    if (!ended) {
      timer_->start(kPollMs);
    } else if (frames_.size() > 1) {
      frameCount_ = frames_.size();  // a file that stopped decoding half-way loops what it gave
      timer_->start(shown_.durationMs);
    }
    return;
  }
  const bool first = firstFrame_.isNull();
  frameCount_ = count;
  if (first) {
    firstFrame_ = next.image;
    current_ = 0;
    fitToView();
  } else {
    current_ = (current_ + 1) % std::max<std::size_t>(count, 1);
  }
  if (whole) frames_.push_back(next);
  shown_ = std::move(next);
  if (first) budget();
  update();
  if (count > 1) timer_->start(shown_.durationMs);
}

void KyImageGifView::budget() {
  // What this load may hold at most: every frame, or the frames ahead and the one shown.
  std::size_t frames = 0;
  {
    std::lock_guard lock(decode_->mu);
    frames = decode_->whole ? decode_->frameCount : decode_->capacity + 1;
  }
  const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(firstFrame_.sizeInBytes());
  QPointer<KyImageGifView> view = this;
  const std::uint64_t generation = generation_;
  KyViewerPictureBudget::add(
      this, bytes,
      [view, generation] {
        if (!view || view->generation_ != generation) return KyPictureBudget::Hold::Gone;
        return view->isVisible() ? KyPictureBudget::Hold::Held : KyPictureBudget::Hold::Free;
      },
      [view, generation] {
        if (view && view->generation_ == generation) view->stopPlaying();
      });
}

std::uint64_t KyImageGifView::heldFrameBytes() const {
  std::uint64_t bytes = 0;
  for (const auto& f : frames_) bytes += static_cast<std::uint64_t>(f.image.sizeInBytes());
  if (frames_.empty()) bytes += static_cast<std::uint64_t>(shown_.image.sizeInBytes());
  if (decode_) {
    std::lock_guard lock(decode_->mu);
    for (const auto& f : decode_->ready) bytes += static_cast<std::uint64_t>(f.image.sizeInBytes());
  }
  return bytes;
}

bool KyImageGifView::isDecoding() const {
  if (!decode_) return false;
  std::lock_guard lock(decode_->mu);
  return !decode_->ended;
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
  fitToView();
}

// Every resize fits the picture into the view; the zoom factor of the commands is left as it is.
void KyImageGifView::fitToView() {
  if (firstFrame_.width() > 0 && firstFrame_.height() > 0)
    displayZoom_ = std::min(static_cast<double>(width()) / firstFrame_.width(),
                            static_cast<double>(height()) / firstFrame_.height());
}

void KyImageGifView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 204));
  if (shown_.image.isNull()) return;
  const QImage& frame = shown_.image;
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
