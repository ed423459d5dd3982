#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nervakol::testing {

// A fresh temporary folder for image files, removed with the object.
class FixtureFolder {
public:
    FixtureFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nervakol-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~FixtureFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FixtureFolder(const FixtureFolder&) = delete;
    FixtureFolder& operator=(const FixtureFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& name, const std::vector<unsigned char>& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path path_;
};

// `count` bytes: the word NOP (FF FF) over and over, so every word lists alone.
inline std::vector<unsigned char> nops(std::size_t count) { return std::vector<unsigned char>(count, 0xFF); }

}  // namespace nervakol::testing
