#pragma once

#include "storage/ConfigBase.h"
#include "storage/FileTreeConfigImp.h"

#include <memory>

namespace Orvex {

// The application's settings: text values by section and key in the tree of one-value
// files under baseDir/first/second/Configuration. Reading a missing setting stores its
// default, so after one run the tree holds every setting the program asked for. Owns
// its store; any thread may read and write.
class AppConfig : public ConfigBase {
public:
    AppConfig(String first, String second, String baseDir, bool);
    // Over a given store (tests pass a fake).
    explicit AppConfig(std::unique_ptr<AppConfigImpInterface> imp);
    ~AppConfig() override;

    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    // The stored value; when it is missing or empty, `defaultValue`, which is then stored
    // (a write error is discarded).
    String GetString(String section, String key, String defaultValue) override;
    [[nodiscard]] ErrorInfo* WriteProfileStr(String section, String key, String value);
    // The stored value or empty; never creates folders or files.
    String GetReadOnlyString(String section, String key);
    [[nodiscard]] ErrorInfo* CheckExists(bool);

private:
    std::unique_ptr<AppConfigImpInterface> m_imp;
};

} // namespace Orvex
