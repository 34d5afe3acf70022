// The system's reason for a failure (an errno value), as the text of our messages.
#pragma once

#include <string>

/// The English description of `error` ("No such file or directory"), in UTF-8 whatever the
/// locale: the messages around it are English UTF-8, and a translated text would arrive in the
/// locale's character set. "Unknown error N" for a number the system does not describe.
std::string system_error_text(int error);
