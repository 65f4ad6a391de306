// A folder of its own for a test's files, made on first use and removed with the object.
#pragma once
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace test {

class TempDir {
 public:
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  ~TempDir() { clear(); }
  // A fresh path inside the folder.
  std::string path(const std::string& leaf) {
    if (dir_.empty()) {
      std::random_device rd;
      dir_ = (std::filesystem::temp_directory_path() /
              ("rollmerge-test-" + std::to_string(rd()) + std::to_string(rd())))
                 .string();
      std::filesystem::create_directories(dir_);
    }
    return dir_ + "/" + leaf;
  }
  void clear() {
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }

 private:
  std::string dir_;
};

}  // namespace test
