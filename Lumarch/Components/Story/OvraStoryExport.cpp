#include "Lumarch/Components/Story/OvraStoryExport.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchQueue.h"

namespace fs = std::filesystem;

namespace {

// Moves `from` to `to` unless something is at `to`.
bool moveWithoutReplacing(const fs::path& from, const fs::path& to, std::string* why) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    *why = std::strerror(errno);
    return false;
  }
  // A file system without the no-replace rename: a hard link fails the same way when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

class Reporter {
 public:
  explicit Reporter(const OvraStoryExport::Job& job) : job_(job) {}

  void handler(std::int32_t state, std::optional<std::string> path, float a, float b) const {
    if (!job_.handler) return;
    post([handler = job_.handler, state, path = std::move(path), a, b] { handler(state, path, a, b); });
  }
  OvraAnimationBuildDelegate* delegate() const { return job_.delegate != nullptr ? job_.delegate->load() : nullptr; }
  void progress(float time, float duration) const {
    if (auto* d = delegate()) post([d, time, duration] { d->onAnimationBuildProgress(time, duration); });
  }
  void error() const {
    handler(4, std::nullopt, 0, 0);
    if (auto* d = delegate()) post([d] { d->onAnimationBuildError(); });
  }
  void cancelled() const {
    handler(3, std::nullopt, 0, 0);
    if (auto* d = delegate()) post([d] { d->onAnimationBuildCancel(); });
  }

 private:
  void post(std::function<void()> block) const {
    if (job_.postToMain) {
      job_.postToMain(std::move(block));
    } else {
      platform::DispatchQueue::main().async(std::move(block));
    }
  }
  const OvraStoryExport::Job& job_;
};

}  // namespace

OvraExportSize OvraStoryExport::outputSize(int renderWidth, int renderHeight) {
  if (renderWidth <= 0 || renderHeight <= 0) return {};
  const float scale = 720.0f / static_cast<float>(std::min(renderWidth, renderHeight));
  const double s = static_cast<double>(scale);
  return {static_cast<int>(renderWidth * s), static_cast<int>(renderHeight * s)};
}

bool OvraStoryExport::begin(std::atomic<bool>& buildTarget) {
  bool idle = false;
  return buildTarget.compare_exchange_strong(idle, true);
}

bool OvraStoryExport::cancel(std::atomic<bool>& buildTarget) { return buildTarget.exchange(false); }

void OvraStoryExport::run(OvraExportSource& source, const Job& job) {
  const Reporter report(job);
  auto running = [&] { return job.buildTarget == nullptr || job.buildTarget->load(); };
  // A cancel has already cleared the flag, and a new export may have set it again since: only clear our own. The
  // flag is cleared before the final state is reported, so a handler never sees its export still running.
  bool cancelled = false;
  auto end = [&] {
    if (job.buildTarget != nullptr && !cancelled) job.buildTarget->store(false);
  };

  source.pauseLivePlay();
  const fs::path target(job.target);
  std::error_code ec;
  if (job.target.empty() || fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    // Never written over: whatever is there stays as it is.
    KyLogWarn("Story export: %s already exists", job.target.c_str());
    end();
    report.error();
    return;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    KyLogWarn("Story export: cannot make %s: %s", folder.c_str(), ec.message().c_str());
    end();
    report.error();
    return;
  }
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX.tmp")).string();
  const int fd = ::mkstemps(temporary.data(), 4);
  if (fd < 0) {
    KyLogWarn("Story export: cannot write in %s: %s", folder.c_str(), std::strerror(errno));
    end();
    report.error();
    return;
  }
  ::close(fd);
  auto removeTemporary = [&] {
    std::error_code removeEc;
    if (!fs::remove(temporary, removeEc) && removeEc) {
      KyLogWarn("Story export: cannot remove %s: %s", temporary.c_str(), removeEc.message().c_str());
      return false;
    }
    return true;
  };

  const OvraExportSize size = outputSize(source.renderWidth(), source.renderHeight());
  if (size.width <= 0 || !source.openOutput(size.width, size.height)) {
    KyLogWarn("Story export: cannot open the output canvas at %dx%d", size.width, size.height);
    source.closeOutput();
    removeTemporary();
    end();
    report.error();
    return;
  }
  source.seek(0);
  const float duration = source.duration();

  tag_OvraMediaFormat format;
  format.track_mask = tag_OvraMediaFormat::kVideoTrack | tag_OvraMediaFormat::kAudioTrack;
  format.media_duration = 0;
  format.video_bit_rate = 2400000.0f;
  format.audio_bit_rate = 128000.0f;
  format.audio_format = source.audioFormat();
  format.video_format.width = static_cast<std::uint16_t>(size.width);
  format.video_format.height = static_cast<std::uint16_t>(size.height);
  format.video_format.rotate = 0;
  format.video_format.frame_rate = static_cast<std::uint16_t>(source.frameRate());
  format.video_pixfmt = 6;

  std::unique_ptr<OvraMediaWriter> writer = job.makeWriter ? job.makeWriter() : std::make_unique<OvraMediaWriter>();
  if (!writer || !writer->open(temporary, &format)) {
    source.closeOutput();
    removeTemporary();
    end();
    report.error();
    return;
  }

  const std::int16_t* audio = source.audioData();
  source.setOfflineMode(true);
  bool failed = false;
  for (int pass = 0; running(); ++pass) {
    int audioFrames = 0;
    const bool goesOn = source.renderNextFrame(&audioFrames);
    if (auto pixels = source.outputPixels()) {
      if (!writer->add_video_buffer(*pixels)) failed = true;
    }
    if (!failed) {
      if (auto sample = OvraSampleBuffer::create(&format.audio_format, writer->format_description(), audioFrames,
                                                 audio)) {
        if (!writer->add_audio_buffer(*sample)) failed = true;
      }
    }
    if (failed || !goesOn) break;
    const float now = source.currentTime();
    if (pass % 10 == 0) report.handler(1, std::nullopt, duration, now);
    report.progress(now, duration);
  }
  source.setOfflineMode(false);
  writer->flush();
  if (!writer->close()) failed = true;
  source.closeOutput();
  source.positionForLivePlay();

  if (!failed && running()) {
    std::string why;
    if (moveWithoutReplacing(temporary, target, &why)) {
      end();
      report.handler(2, job.target, duration, duration);
      if (auto* d = report.delegate()) d->onAnimationBuildFinish(job.target);
      return;
    }
    KyLogWarn("Story export: cannot move the movie to %s: %s", job.target.c_str(), why.c_str());
    failed = true;
  }
  if (!removeTemporary()) failed = true;
  cancelled = !failed;
  end();
  if (failed) {
    report.error();
  } else {
    report.cancelled();
  }
}
