/*
 * Turns a typed digest list into flags and the flags back into column names and list text. Parsing
 * ignores the order and repetition of names, and both outputs use one fixed order, so
 * "sha256,sha1" is listed as "md5,sha1,sha256".
 */
#include "engine/base/digest_choice.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tavrin {

std::vector<std::string_view> ExtraDigests::columns() const {
    std::vector<std::string_view> out;
    if (sha1) {
        out.push_back("SHA1");
    }
    if (sha256) {
        out.push_back("SHA256");
    }
    return out;
}

std::string ExtraDigests::listText() const {
    return std::string("md5") + (sha1 ? ",sha1" : "") + (sha256 ? ",sha256" : "");
}

std::optional<ExtraDigests> parseDigestList(std::string_view text, std::string& error) {
    ExtraDigests digests;
    std::size_t start = 0;
    // With "<=" the piece after a last comma is read too, so an empty text or "md5," yields an
    // empty name and is refused.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string name(text.substr(start, comma - start));
        // Blanks and hyphens go wherever they stand, so " SHA-256" becomes "sha256".
        std::erase_if(name, [](unsigned char c) { return std::isspace(c) || c == '-'; });
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "sha1") {
            digests.sha1 = true;
        } else if (name == "sha256") {
            digests.sha256 = true;
        } else if (name != "md5") {
            // The message quotes the piece as typed, not its normalised form.
            error = fmt::format("unknown digest \"{}\" in \"{}\": choose from md5, sha1, sha256",
                                text.substr(start, comma - start), text);
            return std::nullopt;
        }
        start = comma + 1;
    }
    return digests;
}

}  // namespace tavrin
