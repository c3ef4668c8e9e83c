#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

#include <memory>

namespace Orvex {

// The store behind AppConfig.
class AppConfigImpInterface {
public:
    virtual ~AppConfigImpInterface() = default;
    [[nodiscard]] virtual ErrorInfo* CheckExists(bool) = 0;
    [[nodiscard]] virtual ErrorInfo* WriteProfileStr(String section, String key, String value) = 0;
    virtual String GetStringNoDefault(String section, String key) = 0;
    virtual String GetReadOnlyString(String section, String key) = 0;
};

// Settings as a tree of one-value files: the value of key K in section S is the first
// line of root/S/K.cfg, UTF-8 without a mark and ended by CR LF. Nothing is cached:
// every read opens the file and every write replaces it whole (a reader sees the old
// or the new value, never a part). Section and key names are the program's own words
// and must be valid file names. Any thread; two writers of one key race, the later wins.
class FileTreeConfigImp : public AppConfigImpInterface {
public:
    // The root is `base` + "/Configuration", created if missing (an error is ignored).
    explicit FileTreeConfigImp(String base);

    // Makes sure the root folder exists.
    [[nodiscard]] ErrorInfo* CheckExists(bool) override;
    // Creates the section folder if needed and replaces the key's file with the value.
    [[nodiscard]] ErrorInfo* WriteProfileStr(String section, String key, String value) override;
    // The stored value, or empty on any error; creates the section folder if missing.
    String GetStringNoDefault(String section, String key) override;
    // The stored value, or empty; never creates a folder or a file.
    String GetReadOnlyString(String section, String key) override;

    const String& Root() const { return m_root; }

private:
    // Whether reading a key makes its section's folder when it is missing.
    enum class SectionFolder { kCreate, kLeave };

    // The first line of the key's file, or empty on any error.
    String ReadValue(const String& section, const String& key, SectionFolder folderMode);

    String m_root;
};

// The tree store of the application's settings: base/first/second/Configuration.
class AppConfigImp : public FileTreeConfigImp {
public:
    AppConfigImp(String first, String second, String baseDir);
};

std::unique_ptr<AppConfigImpInterface> MakeAppConfigImp(String first, String second, String baseDir, bool);

} // namespace Orvex
