/*
 * Gives tests a private scratch folder and small file helpers around it. TestFolder makes a
 * uniquely named folder under the system temporary directory when built and removes it with all
 * its contents when destroyed. It cannot be copied, so only one owner ever removes the folder.
 * Native, operator() and Put/Get turn names relative to the folder into paths and read or write
 * whole files as raw bytes. TextOf turns an ErrorInfo result into comparable text and deletes it.
 */
#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

#include <algorithm>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Orvex::Testing {

// A fresh folder under the system's temporary directory, removed with everything in it
// when the object goes.
class TestFolder {
public:
    TestFolder()
    {
        // The process id keeps concurrent test processes apart, this process-wide counter keeps
        // folders of one run apart, and the random number adds one more distinct part.
        static std::atomic<int> s_counter { 0 };
        std::random_device random;
        m_path = std::filesystem::temp_directory_path()
            / ("cuemora-storage-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++) + "-"
                + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TestFolder()
    {
        // The error_code overload does not throw, so a destructor running during unwinding cannot
        // end the test; any failure to remove is dropped.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Root() const { return m_path; }
    std::string Native(const std::string& name = "") const
    {
        // An empty name yields the folder itself, so folder() names the root.
        return name.empty() ? m_path.string() : (m_path / name).string();
    }
    String operator()(const std::string& name = "") const { return FromUTF8(Native(name)); }

    void Put(const std::string& name, const std::string& bytes) const
    {
        // trunc makes Put replace any earlier content whole rather than overwrite a prefix of it.
        std::ofstream out(Native(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string Get(const std::string& name) const
    {
        std::ifstream in(Native(name), std::ios::binary);
        std::ostringstream bytes;
        // On a missing file the stream never opens, nothing is copied and an empty string comes
        // back.
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The names in the folder as the disc has them, temporaries included.
    std::vector<std::string> RawNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no set order, so sorting makes the result comparable with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

// Takes an error's text and frees it; "" for no error.
inline std::string TextOf(ErrorInfo* error)
{
    if (!error)
        return "";
    std::string text = ToUTF8(error->Text());
    // The error is freed here, so callers must not use the pointer after passing it in.
    delete error;
    return text;
}

} // namespace Orvex::Testing
