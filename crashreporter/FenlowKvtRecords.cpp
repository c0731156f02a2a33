#include "crashreporter/FenlowKvtRecords.h"

#include "crashreporter/kvt/KvtStream.h"

namespace fenlow {

using statrelay::KvtInputStream;
using statrelay::KvtOutputStream;

void SummaryInfo::writeTo(KvtOutputStream& os) const {
  os.write(startTime, 0);
  os.write(startType, 1);
  os.write(userid, 2);
  os.write(proc, 3);
  os.write(sessionId, 4);
}
void SummaryInfo::readFrom(KvtInputStream& is) {
  is.read(startTime, 0, false);
  is.read(startType, 1, false);
  is.read(userid, 2, false);
  is.read(proc, 3, false);
  is.read(sessionId, 4, false);
}

void UserInfoPackage::writeTo(KvtOutputStream& os) const {
  os.write(type, 0);
  os.write(proceName, 1);
  os.write(deviceId, 2);
  os.write(summaryInfos, 3);
  os.write(valueMap, 4);
}
void UserInfoPackage::readFrom(KvtInputStream& is) {
  is.read(type, 0, false);
  is.read(proceName, 1, false);
  is.read(deviceId, 2, false);
  is.read(summaryInfos, 3, false);
  is.read(valueMap, 4, false);
}

void Attachment::writeTo(KvtOutputStream& os) const {
  os.write(type, 0);
  os.write(fileName, 1);
  os.write(data, 2);
}
void Attachment::readFrom(KvtInputStream& is) {
  is.read(type, 0, false);
  is.read(fileName, 1, false);
  is.read(data, 2, false);
}

void AppInfo::writeTo(KvtOutputStream& os) const {
  os.write(processName, 0);
  os.write(cpuArchVersion, 1);
  os.write(processUUID, 2);
  os.write(processBaseAddr, 3);
  os.write(version, 4);
  os.write(extra, 5);
}
void AppInfo::readFrom(KvtInputStream& is) {
  is.read(processName, 0, false);
  is.read(cpuArchVersion, 1, false);
  is.read(processUUID, 2, false);
  is.read(processBaseAddr, 3, false);
  is.read(version, 4, false);
  is.read(extra, 5, false);
}

void AppSession::writeTo(KvtOutputStream& os) const {
  os.write(sessionId, 0);
  os.write(events, 1);
}
void AppSession::readFrom(KvtInputStream& is) {
  is.read(sessionId, 0, false);
  is.read(events, 1, false);
}

void ExceptionUpload::writeTo(KvtOutputStream& os) const {
  os.write(crashType, 0);
  os.write(cashTime, 1);
  os.write(exceptionType, 2);
  os.write(causedBy, 3);
  os.write(excepitonAddress, 4);
  os.write(threadName, 5);
  os.write(callStack, 6);
  os.write(allStacks, 7);
  os.write(expUid, 8);
  os.write(sessionInfo, 9);
  os.write(dcount, 10);
  os.write(userId, 11);
  os.write(deviceId, 12);
  os.write(appInfo, 13);
  os.write(appInfoList, 14);
  os.write(unused15, 15);
  os.write(attachmentList, 16);
  os.write(valueMap, 17);
  os.write(userMap, 18);
}
void ExceptionUpload::readFrom(KvtInputStream& is) {
  is.read(crashType, 0, false);
  is.read(cashTime, 1, false);
  is.read(exceptionType, 2, false);
  is.read(causedBy, 3, false);
  is.read(excepitonAddress, 4, false);
  is.read(threadName, 5, false);
  is.read(callStack, 6, false);
  is.read(allStacks, 7, false);
  is.read(expUid, 8, false);
  is.read(sessionInfo, 9, false);
  is.read(dcount, 10, false);
  is.read(userId, 11, false);
  is.read(deviceId, 12, false);
  is.read(appInfo, 13, false);
  is.read(appInfoList, 14, false);
  is.read(unused15, 15, false);
  is.read(attachmentList, 16, false);
  is.read(valueMap, 17, false);
  is.read(userMap, 18, false);
}

void ExceptionUploadPackage::writeTo(KvtOutputStream& os) const { os.write(list, 0); }
void ExceptionUploadPackage::readFrom(KvtInputStream& is) { is.read(list, 0, false); }

void StrategyKeys::writeTo(KvtOutputStream& os) const {
  os.write(encKey, 0);
  os.write(encPubKey, 1);
}
void StrategyKeys::readFrom(KvtInputStream& is) {
  is.read(encKey, 0, true);
  is.read(encPubKey, 1, true);
}

void StrategyPkg::writeTo(KvtOutputStream& os) const {
  os.write(enable, 0);
  os.write(userInfoEnable, 1);
  os.write(queryEnable, 2);
  os.write(url, 3);
  os.write(expUrl, 4);
  os.write(keys, 5);
  os.write(valueMap, 6);
}
void StrategyPkg::readFrom(KvtInputStream& is) {
  is.read(enable, 0, true);
  is.read(userInfoEnable, 1, true);
  is.read(queryEnable, 2, true);
  is.read(url, 3, false);
  is.read(expUrl, 4, false);
  is.read(keys, 5, false);
  is.read(valueMap, 6, false);
}

void RequestPkg::writeTo(KvtOutputStream& os) const {
  os.write(platformId, 0);
  os.write(productId, 1);
  os.write(bundleId, 2);
  os.write(productVersion, 3);
  os.write(channel, 4);
  os.write(sdkVersion, 5);
  os.write(cmd, 6);
  os.write(sBuffer, 7);
  os.write(model, 8);
  os.write(hardwareOs, 9);
  os.write(reserved, 10);
  os.write(sessionId, 11);
}
void RequestPkg::readFrom(KvtInputStream& is) {
  is.read(platformId, 0, true);
  is.read(productId, 1, false);
  is.read(bundleId, 2, false);
  is.read(productVersion, 3, false);
  is.read(channel, 4, false);
  is.read(sdkVersion, 5, false);
  is.read(cmd, 6, true);
  is.read(sBuffer, 7, false);
  is.read(model, 8, false);
  is.read(hardwareOs, 9, false);
  is.read(reserved, 10, false);
  is.read(sessionId, 11, false);
}

void ResponsePkg::writeTo(KvtOutputStream& os) const {
  os.write(result, 0);
  os.write(cmd, 1);
  os.write(sBuffer, 2);
  os.write(gateWayIp, 3);
  os.write(serverTime, 4);
}
void ResponsePkg::readFrom(KvtInputStream& is) {
  is.read(result, 0, true);
  is.read(cmd, 1, true);
  is.read(sBuffer, 2, false);
  is.read(gateWayIp, 3, false);
  is.read(serverTime, 4, false);
}

void MixPkg::writeTo(KvtOutputStream& os) const { os.write(mixMap, 0); }
void MixPkg::readFrom(KvtInputStream& is) { is.read(mixMap, 0, true); }

}  // namespace fenlow
