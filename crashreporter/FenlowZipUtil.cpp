#include "crashreporter/FenlowZipUtil.h"

#include <zlib.h>

#include <algorithm>

#include "crashreporter/FenlowLog.h"

std::optional<fenlow::Bytes> GZipFenlowZipUtil::zip(const fenlow::Bytes& data) {
  if (data.empty()) return data;
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  const size_t step = std::max<size_t>(data.size() / 2, 64);
  fenlow::Bytes out(step);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  do {
    if (zs.total_out >= out.size()) out.resize(out.size() + step);
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = deflate(&zs, Z_FINISH);
  } while (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_out == 0));
  const bool ok = rc == Z_STREAM_END;
  out.resize(zs.total_out);
  if (deflateEnd(&zs) != Z_OK || !ok) return std::nullopt;
  return out;
}

std::optional<fenlow::Bytes> GZipFenlowZipUtil::unzip(const fenlow::Bytes& data) {
  if (data.empty()) return data;
  z_stream zs{};
  if (inflateInit2(&zs, 47) != Z_OK) return std::nullopt;
  const size_t step = std::max<size_t>(data.size() / 2, 1024);
  fenlow::Bytes out(std::min(data.size() + step, kMaxInflatedBytes));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  for (;;) {
    if (zs.total_out >= out.size()) {
      if (out.size() >= kMaxInflatedBytes) {
        rc = Z_MEM_ERROR;  // over the ceiling: refuse rather than grow without bound
        break;
      }
      out.resize(std::min(out.size() + step, kMaxInflatedBytes));
    }
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break;
    if (zs.avail_in == 0 && zs.avail_out != 0) {
      rc = Z_DATA_ERROR;  // input used up before the stream ended
      break;
    }
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(zs.total_out);
  return out;
}

FenlowZip* FenlowZipUtil::getFenlowZipUtil(int type) {
  static GZipFenlowZipUtil* gzip = new GZipFenlowZipUtil();  // lives for the process
  if (type == kTypeGZip) return gzip;
  FENLOG_ERROR("unsupported zip type");
  return nullptr;
}
