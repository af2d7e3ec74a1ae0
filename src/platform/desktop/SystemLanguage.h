#pragma once

#include <string>

namespace cs {

// The language code of a POSIX locale name as Android's Locale.getLanguage
// gives it: "zh_CN.UTF-8" -> "zh", "en_US" -> "en", "pt-BR" -> "pt";
// lower case, letters only (2 or 3 of them). "C", "POSIX", empty and
// anything else that names no language give "en".
std::string LanguageOfLocale(const std::string& localeName);

// The desktop's language: from LC_ALL, else LC_MESSAGES, else LANG (the
// first one set and not empty), as LanguageOfLocale reads it.
std::string DesktopSystemLanguage();

}  // namespace cs
