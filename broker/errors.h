#pragma once

#include <stdexcept>
#include <string>

namespace kestrine {

// A general error: packing limits, undefined subscripts, bad configuration. Not a broker error;
// the broker passes these through unchanged.
class EGeneralError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every failure of the broker: a socket or protocol failure, a failure reported by the server.
class EBrokerError : public std::runtime_error {
public:
    EBrokerError(const std::string& message, std::string action, int code, std::string mnemonic)
        : std::runtime_error(message),
          Action(std::move(action)),
          Code(code),
          Mnemonic(std::move(mnemonic)) {}

    std::string Action;
    int Code = 0;
    std::string Mnemonic;
};

}  // namespace kestrine
