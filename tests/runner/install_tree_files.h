#pragma once
// What the install tree and package tests read of files and texts.

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace talpex::runnertest::install_tree_files {

// The files of a tree, relative to it (links as they are, folders left out).
inline std::set<std::string> under(const std::filesystem::path& root) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory() || entry.is_symlink()) files.insert(std::filesystem::relative(entry.path(), root).string());
  }
  return files;
}

// The rest of the first line of `text` that begins with `key`, "" without one.
inline std::string lineStarting(const std::string& text, const std::string& key) {
  std::smatch m;
  return std::regex_search(text, m, std::regex("(^|\n)" + key + "([^\n]*)")) ? m[2].str() : "";
}

}  // namespace talpex::runnertest::install_tree_files
