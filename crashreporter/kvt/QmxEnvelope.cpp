#include "crashreporter/kvt/QmxEnvelope.h"

namespace statrelay {

void QmxRequestPacket::writeTo(KvtOutputStream& os) const {
  os.write(version, 1);
  os.write(packetType, 2);
  os.write(messageType, 3);
  os.write(requestId, 4);
  os.write(servantName, 5);
  os.write(funcName, 6);
  os.write(buffer, 7);
  os.write(timeout, 8);
  os.write(context, 9);
  os.write(status, 10);
}

void QmxRequestPacket::readFrom(KvtInputStream& is) {
  is.read(version, 1, true);
  is.read(packetType, 2, false);
  is.read(messageType, 3, false);
  is.read(requestId, 4, true);
  is.read(servantName, 5, true);
  is.read(funcName, 6, true);
  is.read(buffer, 7, true);
  is.read(timeout, 8, false);
  is.read(context, 9, false);
  is.read(status, 10, false);
}

std::vector<std::uint8_t> UniAttribute::encode() const {
  KvtOutputStream os;
  os.write(data_, 0);
  return os.bytes();
}

void UniAttribute::decode(const std::vector<std::uint8_t>& bytes) {
  KvtInputStream is(bytes);
  std::map<std::string, Inner> m;
  is.read(m, 0, true);
  data_ = std::move(m);
}

const std::vector<std::uint8_t>& UniAttribute::lookup(const std::string& name, const std::string& typeName) const {
  auto a = data_.find(name);
  if (a == data_.end()) throw std::runtime_error("UniAttribute not found key:" + name + ",type:" + typeName);
  const Inner& inner = a->second;
  auto t = inner.find(typeName);
  if (t != inner.end()) return t->second;
  if (!inner.empty() && inner.begin()->first.find('?') != std::string::npos) return inner.begin()->second;
  std::string msg = "UniAttribute type match fail,key:" + name + ",type:" + typeName + ",";
  if (!inner.empty()) msg += "may be:" + inner.begin()->first;
  throw std::runtime_error(msg);
}

std::vector<std::uint8_t> encodeQmxBody(const QmxRequestPacket& packet) {
  if (packet.servantName.empty()) throw std::runtime_error("ServantName must not be empty");
  if (packet.funcName.empty()) throw std::runtime_error("FuncName must not be empty");
  KvtOutputStream os;
  packet.writeTo(os);
  const std::size_t total = os.writer().length() + 4;
  std::vector<std::uint8_t> body;
  body.reserve(total);
  body.push_back(static_cast<std::uint8_t>(total >> 24));
  body.push_back(static_cast<std::uint8_t>(total >> 16));
  body.push_back(static_cast<std::uint8_t>(total >> 8));
  body.push_back(static_cast<std::uint8_t>(total));
  body.insert(body.end(), os.writer().data(), os.writer().data() + os.writer().length());
  return body;
}

QmxRequestPacket decodeQmxBody(const std::uint8_t* p, std::size_t n) {
  if (n < 4) throw std::runtime_error("packet length too short");
  KvtInputStream is(p + 4, n - 4);
  QmxRequestPacket packet;
  packet.readFrom(is);
  return packet;
}

}  // namespace statrelay
