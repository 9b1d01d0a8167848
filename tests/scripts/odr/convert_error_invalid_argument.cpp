// One of two libraries that each define their own conversion error under one name, as the grid
// and the broker once did.
#include <stdexcept>
#include <string>

namespace kestrine {

class EConvertError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

void ThrowConvertErrorFromFirst(const std::string& text) {
    throw EConvertError(text);
}

}  // namespace kestrine
