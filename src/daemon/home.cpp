/*
 * Finds the tool's home directory, the user's home, the interface language and the village-off
 * switch from the environment and the file system. home_dir prefers MOSSBANK_HOME and otherwise
 * joins user_home with ".mossbank" through home_path; village_off and read_home_file also build
 * their paths with home_path. ui_language looks for an exact "ko" or "en" in MOSSBANK_LANG, then
 * lets the first non-empty locale variable decide.
 */
#include "daemon/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/utf8.h"
#include "daemon/env_names.h"

namespace mossbank {

namespace {

// Unicode lower-casing, as far as it can turn a value into "ko" or "en": only
// ASCII letters and the Kelvin sign (U+212A, lower case "k") lower-case into
// ASCII; every other non-ASCII character stays non-ASCII.
std::string lower_for_language(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = next_code_point(s, i);
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    // For example, MOSSBANK_LANG "\xE2\x84\xAAO" (Kelvin sign, then "O") becomes "ko".
    if (cp == 0x212A) cp = 'k';
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace

std::optional<std::string> utf8_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string s(v);
  // Invalid UTF-8 counts as unset, so every caller falls back as if the variable were missing.
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::string user_home() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it knows no limit, so 512 bytes are used. If the entry does not fit,
  // getpwuid_r fails and the function returns "".
  std::vector<char> buf(size < 0 ? 512 : static_cast<size_t>(size));
  struct passwd pw;
  struct passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr)
    return result->pw_dir;
  return "";
}

std::string home_dir() {
  if (auto h = utf8_env(env::kHome)) return *h;
  std::string home = user_home();
  // With no home at all, the result is the relative path ".mossbank", under the current directory.
  if (home.empty()) return ".mossbank";
  return home_path(home, ".mossbank");
}

std::string home_path(const std::string& home, const std::string& name) {
  if (home.empty()) return name;
  // Avoids a doubled slash: "/a/" and "x" give "/a/x".
  if (home.back() == '/') return home + name;
  return home + "/" + name;
}

UiLanguage ui_language() {
  if (auto lang = utf8_env(env::kLang)) {
    // Only an exact match counts. "ko_KR" here matches neither value and falls through to the
    // locale.
    std::string l = lower_for_language(*lang);
    if (l == "ko") return UiLanguage::Korean;
    if (l == "en") return UiLanguage::English;
  }
  // The first variable that is set, valid and non-empty decides, even when it names neither
  // language. LC_ALL=en_US beats LC_MESSAGES=ko_KR.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = utf8_env(name);
    if (!v || v->empty()) continue;
    const std::string& s = *v;
    // A one-byte value such as "k" or "C" gives English.
    if (s.size() < 2) return UiLanguage::English;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    // Only the first two bytes are compared, so "korean", "KO" and "ko_KR.UTF-8" all give Korean.
    bool ko = lower(s[0]) == 'k' && lower(s[1]) == 'o';
    // The third byte must begin a character, not continue one.
    if (ko && s.size() > 2 && (static_cast<unsigned char>(s[2]) & 0xC0) == 0x80) ko = false;
    return ko ? UiLanguage::Korean : UiLanguage::English;
  }
  return UiLanguage::English;
}

bool village_off(const std::string& home) {
  struct stat st;
  // stat follows symbolic links, so a link to a missing target does not switch the village off.
  return stat(home_path(home, "village-off").c_str(), &st) == 0;
}

std::optional<std::string> read_home_file(const std::string& home, const std::string& name) {
  return read_small_file(home_path(home, name), kHomeFileLimit);
}

}  // namespace mossbank
