#pragma once

// The words a screen shows when the engine helper a request needed could not be made ready: a
// port held by another program, or a helper that did not start. Nothing for any other error.

#include <QString>

#include <exception>
#include <optional>

[[nodiscard]] std::optional<QString> engineStartFailureText(const std::exception_ptr& error);
