#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"

namespace cs {

// The boot object of the logo scene. When it wakes it wipes the caches on
// request and copies its switches into DataCenter; when it starts it takes
// the content base addresses from its test fields or from the hot-update
// address service (its fallback fields when that fails), optionally
// downloads the localisation table, and replaces the logo scene with the
// hot-update scene. Destroying it (the logo scene going) shuts the shared
// game socket down. Its settings are scene fields.
class LogoInvoke final : public Component {
    CS_OBJECT(LogoInvoke)

    using Callback = std::function<void()>;

    // The hand-over to the hot-update scene; also callable from outside.
    void LoadNextScence();
    // Asks the address service for the content base address, then hands over.
    Routine RequestHotfixUrl();
    // Downloads and imports the localisation table when set to download at
    // start, then calls `callback`; otherwise calls it at once.
    void ImportFromGoogle(Callback callback);
    // Loads "HotfixLoading" as the only scene and resumes once it is loaded.
    Routine LoadHotfixScene();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void CleanCaches() const;
    void SetContentAddresses(const std::string& android, const std::string& ios, const std::string& pc) const;
    void UseFallbackAddresses() const;
    // Deactivates "TipsTxt" under a scene object named "BMCanvas", if there is one.
    void HideTips() const;
    Routine DownloadLanguageTable(Callback callback);

    bool _useHotfix = true;
    bool _runtimeCloseLogger = false;
    std::string _hotfixUrl = "http://127.0.0.1:8090/client/getHotfix";
    std::string _hotfixUrlErrorUseUrl_Android = "http://127.0.0.1:8090/content/";
    std::string _hotfixUrlErrorUseUrl_IOS = "http://127.0.0.1:8090/content/";
    std::string _hotfixUrlErrorUseUrl_PC = "http://127.0.0.1:8090/content/";
    bool _cleanCaching = false;
    bool _testHotfixUrl = false;
    // Absent addresses are empty.
    std::string _testHotfixPCUrlValue;
    std::string _testHotfixAndroidUrlValue;
    std::string _testHotfixIOSUrlValue;
    // A complete localisation table (CSV, docs/formats-localisation.md),
    // imported whenever the language changes.
    std::string LanguagePlugins;
    // The localisation service's download at start: off, or the address of a
    // table in the same CSV format.
    bool _downloadLanguageAtStart = false;
    std::string _languageTableUrl;
};

}  // namespace cs
