#include "Lumarch/Components/People/KyFaceClusterStateDisplay.h"

#include <algorithm>
#include <cstdio>

namespace {
std::string fmt(const char* f, long long a, long long b) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}
}  // namespace

std::string KyFaceClusterStateDisplay::stringForState(const KyFaceClusterStateInput& in) {
  switch (in.state) {
    case 0: return "人物检索未开始";
    case 2: return "正在检索人物…";
    case 3: return fmt("%lld / %lld", in.analysedImages, in.totalImages);
    case 4: return "人物检索已完成";
    default: return "";
  }
}

KyFaceClusterStateDisplay KyFaceClusterStateDisplay::compute(const KyFaceClusterStateInput& in) {
  KyFaceClusterStateDisplay d;
  d.progressBoxHidden = false;
  d.doneBoxHidden = true;
  d.emptyBoxHidden = true;
  const bool busy = in.isPending || in.isLoading;
  switch (in.state) {
    case 4:
      d.progressBoxHidden = true;
      if (!busy) {
        d.doneBoxHidden = false;
        d.doneDescLabel = fmt("经过计算，在你的 %lld 张照片中识别出 %lld 个人物", in.totalImages, in.persons);
        d.showAnimation = false;
        d.gridTopOffset = 50;
        d.emptyBoxHidden = in.persons > 0;
      } else {
        d.doneBoxHidden = true;
        d.progressBoxHidden = false;
        d.descLabel = "正在智能检索人物，计算量较大，请耐心等待..";
        if (in.persons == 0) d.showAnimation = true;
        d.gridTopOffset = 80;
      }
      break;
    case 0:
      d.progressBoxHidden = true;
      break;
    case 2:
      d.pauseResumeTitle = "暂停";
      if (busy) {
        d.progressLabel = "正在准备数据…";
        d.descLabel = "";
      } else {
        d.startTick = true;
      }
      d.gridTopOffset = 80;
      break;
    case 3:
      d.pauseResumeTitle = "继续";
      if (busy) {
        d.progressLabel = "正在准备数据…";
        d.descLabel = "";
      } else {
        d.progressLabel = stringForState(in);
        d.descLabel = "人物检索已暂停";
        if (in.totalImages >= 1) {
          d.progressPercent = static_cast<float>(in.analysedImages) / static_cast<float>(in.totalImages) * 100.0f;
        } else {
          d.progressBoxHidden = true;
        }
      }
      d.gridTopOffset = 80;
      break;
    default:
      d.leaveAsIs = true;
      break;
  }
  if (in.familiarMode) {
    d.progressBoxHidden = true;
    d.doneBoxHidden = true;
  }
  return d;
}

KyFaceClusterTick KyFaceClusterTick::compute(std::int64_t tickCount, std::int64_t a, std::int64_t b) {
  KyFaceClusterTick t;
  if (a == b) {
    t.descLabel = "正在计算人物分组";
    t.hidePauseResume = true;
  } else {
    const std::int64_t start = a - (a % kChunk);
    const std::int64_t end = std::min(start + kChunk, b);
    t.descLabel = fmt("正在本地处理第 %lld-%lld 张", start, end);
  }
  t.groupPercent = static_cast<float>(a % kChunk) / static_cast<float>(kChunk) * 100.0f;
  if (b > 0 && tickCount % 10 == 0) {
    t.overallPercent = static_cast<float>(a) / static_cast<float>(b) * 100.0f;
    t.progressLabel = fmt("%lld / %lld张", a, b);
  }
  return t;
}
