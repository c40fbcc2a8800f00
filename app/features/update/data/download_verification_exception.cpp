/*
 * Hands the base class both the bare message and its prefixed text.
 */
#include "app/features/update/data/download_verification_exception.h"

namespace talpex {

DownloadVerificationException::DownloadVerificationException(std::string message)
    : Error(message, "DownloadVerificationException: " + message) {}

}  // namespace talpex
