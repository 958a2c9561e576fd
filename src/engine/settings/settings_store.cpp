/*
 * Keeps the settings as one JSON object, in memory and in a file. Reads are answered from memory;
 * a change first takes in the file again, sets one key and writes the whole object back, so that
 * keys another process has written meanwhile are kept. Failures to read or write the file go to
 * the reporter with the file's path, and the store goes on with what it holds in memory.
 */
#include "engine/settings/settings_store.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/base/json_string.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

// Strings and names are written by appendJsonString because the JSON library's own dump() throws
// by default on text that is not valid UTF-8. An object holding a list comes out on one line, as
// {"a": [1, true]}.
void appendJsonValue(std::string& out, const SettingsValue& value) {
    switch (value.type()) {
        case SettingsValue::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case SettingsValue::value_t::string:
            appendJsonString(out, value.get_ref<const std::string&>(),
                             InvalidByteForm::Replacement);
            return;
        case SettingsValue::value_t::number_integer:
        case SettingsValue::value_t::number_unsigned:
        case SettingsValue::value_t::number_float:
            // Numbers hold no text, so dump() serves for them; it writes an infinite or NaN float
            // as null.
            out += value.dump();
            return;
        case SettingsValue::value_t::array: {
            out.push_back('[');
            const char* separator = "";
            for (const auto& item : value) {
                out += separator;
                appendJsonValue(out, item);
                separator = ", ";
            }
            out.push_back(']');
            return;
        }
        case SettingsValue::value_t::object: {
            out.push_back('{');
            const char* separator = "";
            for (const auto& [name, member] : value.items()) {
                out += separator;
                appendJsonString(out, name, InvalidByteForm::Replacement);
                out += ": ";
                appendJsonValue(out, member);
                separator = ", ";
            }
            out.push_back('}');
            return;
        }
        // Null arrives here, as do binary values, which JSON text has no form for.
        default:
            out += "null";
            return;
    }
}

}  // namespace

// Each version gets a file of its own: "2.1" gives Tavrin_settings_2.1.json.
std::string settingsFileName(std::string_view version) {
    return fmt::format("Tavrin_settings_{}.json", version);
}

std::string settingsJsonText(const SettingsValue& value) {
    std::string out;
    appendJsonValue(out, value);
    return out;
}

// Zero, null and empty strings, lists and objects are false. A string counts by its length alone,
// so "0" and "false" are true.
bool settingsTruth(const SettingsValue& value) {
    switch (value.type()) {
        case SettingsValue::value_t::boolean:
            return value.get<bool>();
        case SettingsValue::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case SettingsValue::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        // Read as a double, since 0.5 taken as an integer would be 0 and so false.
        case SettingsValue::value_t::number_float:
            return value.get<double>() != 0.0;
        case SettingsValue::value_t::string:
        case SettingsValue::value_t::array:
        case SettingsValue::value_t::object:
            return !value.empty();
        default:
            return false;
    }
}

SettingsStore::SettingsStore(std::filesystem::path file, Reporter report, std::string version)
    : file_(std::move(file)), report_(std::move(report)) {
    if (platform::pathExists(platform::pathText(file_))) {
        reread();
    }
    // Set after the read, which replaces map_ as a whole and would overwrite it. Construction
    // itself writes no file.
    map_[std::string(kSettingsVersionKey)] = std::move(version);
}

// The fallback serves only for a missing key; one stored as null returns null. The caller gets a
// copy.
SettingsValue SettingsStore::getEntry(std::string_view key, const SettingsValue& fallback) const {
    const auto found = map_.find(std::string(key));
    return found == map_.end() ? fallback : *found;
}

// The order matters: with {"a": 1, "b": 1} in memory and "b" since set to 2 in the file, setting
// "a" to 3 writes {"a": 3, "b": 2}. Changing the map before the read would lose the new value.
void SettingsStore::setEntry(std::string_view key, SettingsValue value) {
    if (platform::pathExists(platform::pathText(file_))) {
        reread();
    }
    map_[std::string(key)] = std::move(value);
    save();
}

void SettingsStore::reread() {
    try {
        std::string text;
        if (const platform::Outcome read = platform::readWholeFile(platform::pathText(file_), text);
            !read) {
            // Thrown to reach the handler below, so that a failed read, bad JSON and a wrong
            // top-level type are all reported in one place.
            throw std::runtime_error(read.failure());
        }
        SettingsValue parsed = SettingsValue::parse(text);
        if (!parsed.is_object()) {
            throw std::runtime_error(
                fmt::format("the file holds a JSON {}, not an object", parsed.type_name()));
        }
        // Replaced only once the text has parsed to an object, so a failed read leaves the earlier
        // settings in use.
        map_ = std::move(parsed);
    } catch (const std::exception& failure) {
        report(kSettingsReadTitle, kSettingsReadMessage, failure.what());
    }
}

void SettingsStore::save() {
    const std::string folder = platform::pathText(file_.parent_path());
    // A bare file name has no parent path, and so no folder to make.
    if (!folder.empty()) {
        if (const platform::Outcome made = platform::makeFolders(folder); !made) {
            report(kSettingsWriteTitle, kSettingsWriteMessage,
                   fmt::format("{}: {}", folder, made.failure()));
            return;
        }
    }
    const platform::Outcome written =
        platform::replaceFileAtomically(platform::pathText(file_), settingsJsonText(map_));
    // The new value stays in map_ when the write fails, so getEntry still returns it.
    if (!written) {
        report(kSettingsWriteTitle, kSettingsWriteMessage, written.failure());
    }
}

// The reporter gets the message, the file's path and the failure on separate lines; without a
// reporter the failure passes silently.
void SettingsStore::report(std::string_view title, std::string_view message,
                           std::string_view failure) {
    if (report_) {
        report_(std::string(title),
                fmt::format("{}\n{}\n{}", message, platform::pathText(file_), failure));
    }
}

}  // namespace tavrin
