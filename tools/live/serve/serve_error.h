#pragma once

#include <stdexcept>

namespace bvm::live {

// The meter cannot be served: the address cannot be listened on, the page
// is not there. Its words say whether trying again can help.
class TServeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace bvm::live
