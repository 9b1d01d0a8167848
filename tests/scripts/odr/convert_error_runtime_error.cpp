// The other definition of the conversion error: another base class under the same name.
#include <stdexcept>
#include <string>

namespace kestrine {

class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void ThrowConvertErrorFromSecond(const std::string& text) {
    throw EConvertError(text);
}

}  // namespace kestrine
