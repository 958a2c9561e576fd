#pragma once
// The digests a run computes beyond MD5, which it always computes. Each adds a report column
// after the others ("SHA1", then "SHA256", upper-case hex), in that fixed order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct ExtraDigests {
    bool sha1 = false;
    bool sha256 = false;
    bool operator==(const ExtraDigests&) const = default;

    // The report columns they add, in order.
    std::vector<std::string_view> columns() const;
    // "md5", "md5,sha1", "md5,sha1,sha256": the list as given on the command line and stored
    // in the settings.
    std::string listText() const;
};

// Reads a list such as "md5,sha256" (names separated by commas, any case, "sha-1" and "sha-256"
// too; md5 may be left out). Nullopt when a name is unknown, and `error` then says which.
std::optional<ExtraDigests> parseDigestList(std::string_view text, std::string& error);

}  // namespace tavrin
