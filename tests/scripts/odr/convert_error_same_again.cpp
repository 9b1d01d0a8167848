// A third library that defines the conversion error as the first does: the same definition
// twice is no clash.
#include <stdexcept>
#include <string>

namespace kestrine {

class EConvertError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

void ThrowConvertErrorFromThird(const std::string& text) {
    throw EConvertError(text);
}

}  // namespace kestrine
