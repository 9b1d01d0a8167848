#pragma once

#include "signon/token_sign_on.h"

namespace kestrine {

// The token request as an HTTPS POST with Qt Network: no cache, the user's client certificate
// and key, the server verified against the system's trust store and the configured CA file,
// the whole exchange ended at the time limit. Runs its own event loop, so the user interface
// keeps painting; makes a core application object for the request when the program has none.
class TQtTokenTransport : public TTokenTransport {
  public:
    std::string Post(const TTokenPost& post) override;
};

// Installs one transport for the process.
void InstallQtTokenTransport();

// Whether text is one well-formed XML document.
bool IsXmlDocument(const std::string& text);
// The local name of the root element of a well-formed XML document; "" for anything else.
std::string XmlRootName(const std::string& text);
// An answer counts as a token when its content type is XML or absent and it is a well-formed
// XML document whose root is not "html".
bool IsTokenAnswer(const std::string& contentType, const std::string& body);

}  // namespace kestrine
