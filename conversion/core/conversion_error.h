// The one error type of the conversion: a failure that carries a message for the user.
#pragma once

#include <stdexcept>
#include <string>

/// A conversion failure. `what()` is a UTF-8 message fit for the status line.
class ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(const std::string &message) : std::runtime_error(message) {}
};
