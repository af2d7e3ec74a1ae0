/*
 * Derives a language code from the leading letters of a locale name found in the environment, with
 * "en" whenever no usable code comes out.
 */
#include "platform/desktop/SystemLanguage.h"

#include <cctype>
#include <cstdlib>

namespace cs {

std::string LanguageOfLocale(const std::string& localeName) {
    std::string code;
    for (char c : localeName) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (code.size() < 2 || code.size() > 3 || code == "c" || code == "posix") return "en";
    // "C.UTF-8" reads as "c"; any other letters before "_", "-", "." or "@" are the language.
    const size_t end = code.size();
    // The letters must run up to a separator or the end of the name: "de_DE" gives "de", but "de1"
    // gives "en".
    if (end < localeName.size()) {
        const char next = localeName[end];
        if (next != '_' && next != '-' && next != '.' && next != '@') return "en";
    }
    return code;
}

std::string DesktopSystemLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return LanguageOfLocale(value);
    }
    return "en";
}

}  // namespace cs
