// The error a cancelled wait throws. It travels through co_await like any other exception, so a
// cancelled operation unwinds its callers the same way a failed one does.
#pragma once

#include <exception>

namespace cvl {

class CancellationError : public std::exception
{
public:
    const char* what() const noexcept override { return "operation cancelled"; }
};

} // namespace cvl
