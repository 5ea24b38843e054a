#pragma once
// The names the meter answers to. A browser says by which name it reached
// the box (a request's Host); were any name answered, a web page elsewhere
// whose owner points its own name at the box's address (DNS rebinding)
// could read, from the visitor's browser, what the box meters, a
// microphone's levels included. Addresses are answered, as are localhost
// and the computer's own name, with or without .local; any other name only
// when the user gives it (--serve-name).

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bvm::live {

inline constexpr char kServeNameOption[] = "--serve-name";

class TServedNames {
public:
    // The computer's `own` name, and the `extra` names --serve-name gave.
    TServedNames(const std::string& own, const std::vector<std::string>& extra);

    // Whether a request whose Host is `host` (a name or an address, a port
    // after it or not) is answered.
    bool Admits(std::string_view host) const;
    // One line for a request by a name not answered: the option that admits it.
    static std::string Refusal(std::string_view host);

private:
    std::set<std::string, std::less<>> FNames;  // in lower case, with no final dot
};

// A name as --serve-name takes it, in lower case; raises host::TUsageError.
std::string ParseServeName(const std::string& text);

}  // namespace bvm::live
