#pragma once
// The user's settings: one map of named values (booleans, texts, lists of texts), held in
// memory in insertion order and mirrored in "Tavrin_settings_<version>.json" in the Settings
// folder. Every read is served from memory; every change rereads the file (to take in what
// another running instance stored), sets the key and writes the whole map back at once.
//
// The file is one line of JSON: members in map order, ", " between members and list items,
// ": " between name and value, and only ASCII characters (everything else as lower-case \u
// escapes, surrogate pairs beyond U+FFFF, "/" left as it is).
//
// Failures are never thrown: they are handed to the reporter with a window title and a text
// (the fixed message, the full path of the file and the failure, one per line); the window
// shell shows them as error windows, the headless tool and the tests read them.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/base/version.h"

namespace tavrin {

// One stored value, or the whole map (an object whose members keep their insertion order).
using SettingsValue = nlohmann::ordered_json;

// The program version the settings file belongs to; part of the file's name.
inline constexpr std::string_view kSettingsVersion = kTavrinVersion;
// The key under which the store keeps the version it was opened by.
inline constexpr std::string_view kSettingsVersionKey = "-SCRIPT_VERSION-";

// The settings file's name for a version: "Tavrin_settings_1.3.7.json".
std::string settingsFileName(std::string_view version = kSettingsVersion);

// Window titles and first lines of the two failure reports.
inline constexpr std::string_view kSettingsReadTitle = "User Settings read warning";
inline constexpr std::string_view kSettingsReadMessage = "Error reading settings from file";
inline constexpr std::string_view kSettingsWriteTitle = "UserSettings.save error";
inline constexpr std::string_view kSettingsWriteMessage =
    "*** UserSettings.save()  Error saving settings to file:***";

// The one-line text of a value as the settings file holds it. Strings are taken as UTF-8; a
// byte that is not valid UTF-8 is written as U+FFFD so that the file always reads back.
std::string settingsJsonText(const SettingsValue& value);

// Python-like truth of a stored value, for callers that need a switch from whatever a
// hand-edited file holds: false, null, 0, "" and empty lists or objects are false.
bool settingsTruth(const SettingsValue& value);

class SettingsStore {
  public:
    // title, then text: the fixed message, the full path and the failure, joined by "\n".
    using Reporter = std::function<void(const std::string& title, const std::string& text)>;

    // Opens the store: reads the file when it exists (a failure is reported and the map starts
    // empty), then puts the version under "-SCRIPT_VERSION-". Writes nothing.
    explicit SettingsStore(std::filesystem::path file, Reporter report = {},
                           std::string version = std::string(kSettingsVersion));

    // The key's value as stored, or the caller's default when the key is absent. Never
    // writes, never adds the key, never rereads the file.
    SettingsValue getEntry(std::string_view key, const SettingsValue& fallback) const;

    // Rereads the file when it exists (its object becomes the map), sets the key, creates the
    // Settings folder if needed and writes the whole map. The file is written beside itself
    // under a temporary name and then renamed over the old one, so a crash never leaves half a
    // file. A failed write is reported; the new value stays in memory.
    void setEntry(std::string_view key, SettingsValue value);

    const std::filesystem::path& path() const { return file_; }
    // The whole map, in member order.
    const SettingsValue& entries() const { return map_; }

  private:
    // Reads and parses the file into the map; a failure is reported and leaves the map as is.
    void reread();
    // Writes the map to the file; a failure is reported.
    void save();
    void report(std::string_view title, std::string_view message, std::string_view failure);

    std::filesystem::path file_;
    Reporter report_;
    SettingsValue map_ = SettingsValue::object();
};

}  // namespace tavrin
