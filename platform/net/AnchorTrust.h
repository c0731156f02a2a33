#pragma once
// Trust in a server's certificate chain given by the deployment's own anchors (the `trustAnchorsFile` setting), for
// the web pages, whose engine checks certificates against the system's store only and reports the rest as errors.
// Plain OpenSSL: no Qt. Safe from any thread.
#include <filesystem>
#include <string>
#include <vector>

namespace platform::net {

// Whether `derChain` (DER certificates, the server's own first, then the intermediates it sent) is valid for `host`
// when only the certificates of the PEM file `anchorsFile` are trusted: the server's certificate is signed, through
// the chain's others, by one of them (an anchor may be the server's certificate itself), every certificate is within
// its dates, and the server's certificate names `host` (a DNS name or an IP address). Holding an anchor in the chain
// is not enough: anyone can send the anchors' public certificates. False for no anchors, an unreadable file, an
// empty chain or an empty host.
bool chainIsTrustedByAnchors(const std::vector<std::string>& derChain, const std::filesystem::path& anchorsFile,
                             const std::string& host);

}  // namespace platform::net
