#include "engine/settings/settings_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "engine/base/json_string.h"
#include "engine/base/whole_file.h"

namespace tavrin {

namespace {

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
        default:
            out += "null";
            return;
    }
}

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// A temporary name beside the file that no other writer uses: ".<name>.<random>.tmp".
std::filesystem::path temporaryNameFor(const std::filesystem::path& file) {
    static std::mt19937 generator{std::random_device{}()};
    return file.parent_path() /
           fmt::format(".{}.{:08x}.tmp", file.filename().string(), generator());
}

// Writes the text under a temporary name beside the file and renames it over the file.
// Returns the failure text, empty on success.
std::string replaceFileWith(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(file);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return fmt::format("{}: {}", temporary.string(), errnoText(errno));
    }
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    std::error_code ec;
    if (!written || !closed) {
        std::filesystem::remove(temporary, ec);
        return fmt::format("{}: {}", temporary.string(), errnoText(written ? errno : writeError));
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return ec.message();
    }
    return {};
}

}  // namespace

std::string settingsFileName(std::string_view version) {
    return fmt::format("Tavrin_settings_{}.json", version);
}

std::string settingsJsonText(const SettingsValue& value) {
    std::string out;
    appendJsonValue(out, value);
    return out;
}

bool settingsTruth(const SettingsValue& value) {
    switch (value.type()) {
        case SettingsValue::value_t::boolean:
            return value.get<bool>();
        case SettingsValue::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case SettingsValue::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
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
    std::error_code ec;
    if (std::filesystem::exists(file_, ec) || ec) {
        reread();
    }
    map_[std::string(kSettingsVersionKey)] = std::move(version);
}

SettingsValue SettingsStore::getEntry(std::string_view key, const SettingsValue& fallback) const {
    const auto found = map_.find(std::string(key));
    return found == map_.end() ? fallback : *found;
}

void SettingsStore::setEntry(std::string_view key, SettingsValue value) {
    std::error_code ec;
    if (std::filesystem::exists(file_, ec) || ec) {
        reread();
    }
    map_[std::string(key)] = std::move(value);
    save();
}

void SettingsStore::reread() {
    try {
        std::string failure;
        const std::optional<std::string> text = readWholeFile(file_, &failure);
        if (!text) {
            throw std::runtime_error(failure);
        }
        SettingsValue parsed = SettingsValue::parse(*text);
        if (!parsed.is_object()) {
            throw std::runtime_error(
                fmt::format("the file holds a JSON {}, not an object", parsed.type_name()));
        }
        map_ = std::move(parsed);
    } catch (const std::exception& failure) {
        report(kSettingsReadTitle, kSettingsReadMessage, failure.what());
    }
}

void SettingsStore::save() {
    const std::filesystem::path folder = file_.parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
    }
    if (ec) {
        report(kSettingsWriteTitle, kSettingsWriteMessage,
               fmt::format("{}: {}", folder.string(), ec.message()));
        return;
    }
    const std::string failure = replaceFileWith(file_, settingsJsonText(map_));
    if (!failure.empty()) {
        report(kSettingsWriteTitle, kSettingsWriteMessage, failure);
    }
}

void SettingsStore::report(std::string_view title, std::string_view message,
                           std::string_view failure) {
    if (report_) {
        report_(std::string(title), fmt::format("{}\n{}\n{}", message, file_.string(), failure));
    }
}

}  // namespace tavrin
