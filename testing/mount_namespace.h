#pragma once

#include <filesystem>

namespace talpex::testkit::mount_namespace {

// Moves the calling thread, and every child it starts afterwards, into a new
// mount namespace whose mounts are private (needs root), so that files bound
// over system ones (/etc/hosts, say) are seen by the test and its peers only.
void enterPrivate();

// Makes every mount of the caller's namespace private: nothing mounted from
// here on reaches the namespace it was copied from.
void makeMountsPrivate();

// Mounts `source` over the file `target` (resolved when it is a link).
void bindFile(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace talpex::testkit::mount_namespace
