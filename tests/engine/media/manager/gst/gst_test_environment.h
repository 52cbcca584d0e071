#pragma once

// A private GStreamer plugin path for the process: our test camera plugin
// and the few Debian plugins the pipeline needs, with a registry of its own.
// Set before anything loads GStreamer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace gsttest {

class tGstEnvironment : public ::testing::Environment {
public:
    explicit tGstEnvironment(const char* cameras) : cameras_(cameras) {}
    void SetUp() override {
        char pattern[] = "/tmp/lc_test-gst-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        namespace fs = std::filesystem;
        const fs::path own = fs::path(dir_) / "plugins";
        fs::create_directory(own);
        fs::copy_file(LC_GST_TEST_PLUGIN, own / fs::path(LC_GST_TEST_PLUGIN).filename());
        // Debian's elements the pipeline and our camera use; its camera and
        // parser plugins stay out.
        for (const char* name : {"coreelements", "videotestsrc", "x264", "rtp", "udp"}) {
            const fs::path from = fs::path(LC_GST_SYSTEM_PLUGINS) / ("libgst" + std::string(name) + ".so");
            ASSERT_TRUE(fs::exists(from)) << from;
            fs::create_symlink(from, own / from.filename());
        }
        setenv("GST_PLUGIN_SYSTEM_PATH", own.c_str(), 1);
        setenv("GST_PLUGIN_PATH", "", 1);
        setenv("GST_REGISTRY", (fs::path(dir_) / "registry.bin").c_str(), 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        setenv("LC_TEST_H264_CAMERAS", cameras_, 1);
        plugin_ = (own / fs::path(LC_GST_TEST_PLUGIN).filename()).string();
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // Where the loaded copy of our plugin lies.
    static const std::string& Plugin() { return plugin_; }
    static const std::string& Dir() { return dir_; }

private:
    const char* cameras_;
    static inline std::string dir_;
    static inline std::string plugin_;
};

}  // namespace gsttest
