#pragma once
// The web pages' certificate errors: a page of a deployment's own service (a login page, a tile server) passes when
// its chain verifies against the `trustAnchorsFile` anchors for the page's host; anything else is refused. Only the
// web module includes this (it is built with Qt WebEngine).
#include <QByteArray>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <string>
#include <vector>

#include "platform/net/AnchorTrust.h"

inline bool KyWebChainIsTrustedByAnchors(const QWebEngineCertificateError& error, const std::string& anchorsFile) {
  if (anchorsFile.empty() || !error.isOverridable()) return false;
  std::vector<std::string> chain;
  for (const QSslCertificate& cert : error.certificateChain()) {
    const QByteArray der = cert.toDer();
    chain.emplace_back(der.constData(), static_cast<std::size_t>(der.size()));
  }
  return platform::net::chainIsTrustedByAnchors(chain, anchorsFile, error.url().host().toStdString());
}
