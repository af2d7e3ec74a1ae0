#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Reflect.h"

namespace cs {

class PictureAsset;

// The process-wide text tables and the current language. Tables come as
// CSV (docs/formats-localisation.md): a "key" column, then one column per
// language code. Main thread only.
class LocalizationService {
    CS_STATIC_CLASS(LocalizationService)

    using LanguageListener = std::function<void(const std::string& language)>;
    using PictureResolver = std::function<PictureAsset*(const std::string& name)>;

    // Adds the table's texts; a key already known takes the new table's
    // texts for the table's languages. On an error nothing changes. With no
    // language chosen yet, the table's first language becomes the current one.
    static bool ImportCsv(std::string_view csv, std::string* error = nullptr);
    // Forgets every text and the current language (listeners stay).
    static void Clear();
    // Language codes in the order the tables introduced them.
    static std::vector<std::string> Languages();

    static const std::string& CurrentLanguage();
    // Any non-empty code; tells the listeners when it changes. False for an empty code.
    static bool SetLanguage(const std::string& code);
    // The key's text in the current language. A missing key, or one with no
    // text in that language, gives the key itself (and a warning, once per key and language).
    static std::string GetText(const std::string& key);

    static int AddLanguageListener(LanguageListener listener);
    static void RemoveLanguageListener(int id);

    // How localised images turn a picture name into a picture (the bundle
    // system installs one); null when no resolver is set or it finds none.
    static void SetPictureResolver(PictureResolver resolver);
    static PictureAsset* ResolvePicture(const std::string& name);
};

}  // namespace cs
