// A fresh installation home in a temporary folder, named by TW_HOME for the
// life of a test; the previous TW_HOME comes back afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

class TempHome {
public:
    TempHome() {
        char pattern[] = "/tmp/tw_home_XXXXXX";
        path_ = mkdtemp(pattern);
        if (const char* old = std::getenv("TW_HOME")) old_ = old;
        setenv("TW_HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        if (old_) setenv("TW_HOME", old_->c_str(), 1);
        else unsetenv("TW_HOME");
        std::filesystem::remove_all(path_);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
    std::optional<std::string> old_;
};
