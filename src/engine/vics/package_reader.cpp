/*
 * Reads a package in two passes over one stream. prescan() first bounds nesting, text length and
 * gaps on the raw bytes; then the stream is rewound and the nlohmann SAX parser pulls it through
 * SurrogateFilter, which makes lone byte escapes acceptable to it. PackageSax follows the outer
 * layout with a stack of frames, builds one Media entry at a time as a JSON value, and lets
 * takeEntry() check it and restoreBytes() undo the filter's substitution in the names. A fault of
 * the outer document stops the parse, while a fault of one entry is only recorded.
 */
#include "engine/vics/package_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace tavrin {

namespace {

using Json = nlohmann::ordered_json;

// Depth of nesting, length of texts, and the bytes between one text or number and the next (the
// JSON reader keeps those bytes until the next text or number, so a package padded with white
// space would cost its size in memory), without building anything. The fault text, or empty.
std::string prescan(std::istream& in) {
    std::size_t depth = 0;
    // Bytes since the last quote, digit or minus sign outside a text; the letters of true, false
    // and null count towards it too.
    std::uint64_t sinceToken = 0;
    bool inString = false;
    bool escaped = false;
    std::uint64_t textLength = 0;
    std::uint64_t offset = 0;
    std::streambuf* buf = in.rdbuf();
    for (int c = buf->sbumpc(); c != EOF; c = buf->sbumpc(), ++offset) {
        if (inString) {
            if (escaped) {
                // The character after a backslash is taken without a look, so an escaped quote
                // does not end the text and the second of two backslashes does not start a new
                // escape.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                continue;
            }
            if (++textLength > kMaxPackageText) {
                return fmt::format("at byte {}: a text is longer than {} bytes", offset,
                                   kMaxPackageText);
            }
            continue;
        }
        if (c == '"' || c == '-' || (c >= '0' && c <= '9')) {
            sinceToken = 0;
        } else if (++sinceToken > kMaxPackageGap) {
            return fmt::format("at byte {}: more than {} bytes hold no text or number", offset,
                               kMaxPackageGap);
        }
        if (c == '"') {
            inString = true;
            textLength = 0;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxPackageDepth) {
                return fmt::format("at byte {}: it is nested deeper than {} levels", offset,
                                   kMaxPackageDepth);
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            // The test for a depth above 0 keeps a stray closing bracket from wrapping the
            // unsigned count; whether brackets pair up is left to the parser.
            --depth;
        }
    }
    return {};
}

// The package writes a byte that is not valid UTF-8 as a lone low surrogate "\\udcXX", which
// strict JSON readers refuse. This stream passes the document on with each such escape turned
// into the escaped pair of U+10FFXX (a private-use character), which restoreBytes() turns back.
class SurrogateFilter : public std::streambuf {
  public:
    explicit SurrogateFilter(std::streambuf* source) : source_(source) {}

  protected:
    // Refills the buffer with about kChunk bytes. An escape is read whole within one call, so the
    // output may run a few bytes past kChunk but no escape is split between two calls.
    int_type underflow() override {
        buffer_.clear();
        while (buffer_.size() < kChunk) {
            const int c = source_->sbumpc();
            if (c == EOF) {
                break;
            }
            if (c != '\\') {
                buffer_.push_back(static_cast<char>(c));
                previousHigh_ = false;
                continue;
            }
            // The character after a backslash is consumed together with it, so in a doubled
            // backslash followed by "udc80" the second backslash is not mistaken for the start of
            // an escape.
            const int e = source_->sbumpc();
            if (e != 'u') {
                buffer_.push_back('\\');
                if (e != EOF) {
                    buffer_.push_back(static_cast<char>(e));
                }
                previousHigh_ = false;
                continue;
            }
            char digits[4];
            std::size_t n = 0;
            unsigned value = 0;
            // Collects up to four digits. A character that is not hexadecimal is kept in digits
            // and sets value to all ones, which lies in neither surrogate range, so the sequence
            // is passed on as it came and the parser judges it.
            for (; n < 4; ++n) {
                const int d = source_->sbumpc();
                if (d == EOF) {
                    break;
                }
                digits[n] = static_cast<char>(d);
                const int v =
                    std::isxdigit(d) ? (std::isdigit(d) ? d - '0' : (d | 0x20) - 'a' + 10) : -1;
                if (v < 0) {
                    ++n;
                    value = ~0u;
                    break;
                }
                value = value << 4 | static_cast<unsigned>(v);
            }
            if (n == 4 && value >= 0xDC80 && value <= 0xDCFF && !previousHigh_) {
                static constexpr char kHex[] = "0123456789abcdef";
                buffer_ += "\\udbff\\udf";
                buffer_.push_back(kHex[(value >> 4) & 0xF]);
                buffer_.push_back(kHex[value & 0xF]);
                previousHigh_ = false;
                continue;
            }
            buffer_ += "\\u";
            buffer_.append(digits, n);
            // A high surrogate counts only for the escape directly after it. The flag is a member
            // because that escape may be read in the next underflow() call.
            previousHigh_ = n == 4 && value >= 0xD800 && value <= 0xDBFF;
        }
        if (buffer_.empty()) {
            return traits_type::eof();
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
        return traits_type::to_int_type(buffer_[0]);
    }

  private:
    static constexpr std::size_t kChunk = 1 << 16;
    std::streambuf* source_;
    // Holds the get area that setg() points into, so it may change only in underflow(), when the
    // reader has used it up.
    std::string buffer_;
    bool previousHigh_ = false;
};

// U+10FF80..U+10FFFF back to the single bytes 0x80..0xFF they stand for.
std::string restoreBytes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        if (i + 3 < text.size() && b(0) == 0xF4 && b(1) == 0x8F && (b(2) == 0xBE || b(2) == 0xBF) &&
            (b(3) & 0xC0) == 0x80) {
            // The low bit of the third byte gives bit 6 and the fourth byte the six bits below: F4
            // 8F BF A9 (U+10FFE9) gives 0x80 | 0x40 | 0x29 = 0xE9.
            out.push_back(static_cast<char>(0x80 | (b(2) & 1) << 6 | (b(3) & 0x3F)));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

bool isDigestText(std::string_view s, std::size_t digits) {
    return s.size() == digits && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// Checks one Media entry against the layout; the fault text, or empty.
std::string takeEntry(const Json& e, std::string_view item, PackageEntry& out) {
    static const std::vector<std::string> kMembers = {
        "MediaID",          "MD5",       "MediaSize", "RelativeFilePath", "MimeType",
        "IsPrecategorized", "MediaFiles"};
    static const std::vector<std::string> kFileMembers = {
        "MD5", "FileName", "FilePath", "Created", "Written", "Accessed", "Unallocated", "SourceID"};
    if (!e.is_object()) {
        return "it is not an object";
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : e.items()) {
        keys.push_back(key);
    }
    // "SHA1" follows "MD5" when the run computed it.
    if (keys.size() == kMembers.size() + 1 && keys[2] == "SHA1") {
        if (!e["SHA1"].is_string() || !isDigestText(e["SHA1"].get<std::string>(), 40)) {
            return "its SHA1 is not 40 upper-case hexadecimal digits";
        }
        out.sha1 = e["SHA1"].get<std::string>();
        keys.erase(keys.begin() + 2);
    }
    // This also checks the order, because Json is ordered_json, which keeps members as they were
    // inserted.
    if (keys != kMembers) {
        return "its members are not MediaID, MD5, MediaSize, RelativeFilePath, MimeType, "
               "IsPrecategorized, MediaFiles in this order";
    }
    if (!e["MediaID"].is_number_integer() || !e["MediaSize"].is_number_unsigned() ||
        !e["MD5"].is_string() || !e["RelativeFilePath"].is_string() || !e["MimeType"].is_string() ||
        !e["IsPrecategorized"].is_boolean() || !e["MediaFiles"].is_array()) {
        return "a member has the wrong type";
    }
    out.mediaId = e["MediaID"].get<std::int64_t>();
    out.md5 = e["MD5"].get<std::string>();
    out.size = e["MediaSize"].get<std::uint64_t>();
    out.relativeFilePath = e["RelativeFilePath"].get<std::string>();
    out.mimeType = e["MimeType"].get<std::string>();
    if (!isDigestText(out.md5, 32)) {
        return "its MD5 is not 32 upper-case hexadecimal digits";
    }
    static const std::vector<std::pair<std::string, std::string>> kClasses = {
        {"IMAGES", "image"}, {"VIDEO", "video"}, {"DOCUMENTS", "text"}, {"ARCHIVES", "archive"}};
    bool classFound = false;
    for (const auto& [folder, mime] : kClasses) {
        if (out.relativeFilePath == fmt::format("\\{}_VICSFILES\\{}\\{}", item, folder, out.md5)) {
            classFound = true;
            out.classFolder = folder;
            if (out.mimeType != mime) {
                return fmt::format("its MimeType \"{}\" is not \"{}\" of the class folder {}",
                                   out.mimeType, mime, folder);
            }
        }
    }
    if (!classFound) {
        return fmt::format("its RelativeFilePath is not \\{}_VICSFILES\\<class>\\{}", item,
                           out.md5);
    }
    const Json& files = e["MediaFiles"];
    if (files.size() != 1 || !files[0].is_object()) {
        return "its MediaFiles is not one object";
    }
    const Json& f = files[0];
    keys.clear();
    for (const auto& [key, value] : f.items()) {
        keys.push_back(key);
    }
    if (keys.size() == kFileMembers.size() + 1 && keys.back() == "PhysicalLocation") {
        if (!f["PhysicalLocation"].is_number_integer() || f["PhysicalLocation"] == 0) {
            return "its PhysicalLocation is not an integer other than 0";
        }
        keys.pop_back();
    }
    if (keys != kFileMembers) {
        return "its MediaFiles entry does not have the members MD5, FileName, FilePath, "
               "Created, Written, Accessed, Unallocated, SourceID in this order";
    }
    for (const char* key :
         {"MD5", "FileName", "FilePath", "Created", "Written", "Accessed", "SourceID"}) {
        if (!f[key].is_string()) {
            return fmt::format("its MediaFiles member {} is not a text", key);
        }
    }
    if (!f["Unallocated"].is_boolean()) {
        return "its MediaFiles member Unallocated is not true or false";
    }
    if (f["MD5"] != out.md5) {
        return "its MediaFiles MD5 differs from its own";
    }
    if (f["SourceID"] != item) {
        return fmt::format("its SourceID is not the item \"{}\"", item);
    }
    // The escaped bytes come back here, so both names may hold bytes that are not valid UTF-8.
    out.fileName = restoreBytes(f["FileName"].get<std::string>());
    out.filePath = restoreBytes(f["FilePath"].get<std::string>());
    return {};
}

// Streams the document: checks the outer layout as it goes and hands each complete Media entry
// over, so only one entry is held at a time.
class PackageSax : public nlohmann::json_sax<Json> {
  public:
    PackageSax(std::string_view item, PackageScan& scan,
               const std::function<void(PackageEntry&&)>& onEntry)
        : item_(item), scan_(scan), onEntry_(onEntry) {}

    bool null() override { return value(Json(nullptr)); }
    bool boolean(bool v) override { return value(Json(v)); }
    bool number_integer(number_integer_t v) override { return value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
    bool string(string_t& v) override { return value(Json(v)); }
    bool binary(binary_t&) override { return fail("binary values are not JSON text"); }

    // The size of path_ says where the parser stands: 1 in the document, 2 in "value", 3 in the
    // case object, 4 in "Media", 5 in an entry. Nesting within an entry is kept in stack_ instead,
    // so path_ stays at 5 there.
    bool start_object(std::size_t) override {
        const std::size_t depth = path_.size();
        if (depth == 0 || depth == 2) {  // the document, the case object
            return open(Kind::Object);
        }
        if (inEntry()) {
            return startNested(Json::object());
        }
        if (depth == 4 && path_.back().kind == Kind::Media) {
            entry_ = Json::object();
            stack_.clear();
            stack_.push_back(&entry_);
            return open(Kind::Entry);
        }
        return fail("an object stands where the layout has none");
    }
    // Inside an entry a name is only remembered, and takeEntry() checks the names later. Outside,
    // the n-th member must be the n-th name of the expected list, so wrong order, repeats and
    // unknown names are all caught here.
    bool key(string_t& k) override {
        if (inEntry()) {
            pendingKey_ = k;
            return true;
        }
        Frame& f = path_.back();
        const std::size_t depth = path_.size();
        static const std::vector<std::string> kTop = {"@odata.context", "value"};
        static const std::vector<std::string> kCase = {"CaseID", "Media", "SourceApplicationName"};
        const std::vector<std::string>& expected = depth == 1 ? kTop : kCase;
        if (f.members >= expected.size() || k != expected[f.members]) {
            return fail(fmt::format("the member \"{}\" stands where the layout has {}", k,
                                    f.members < expected.size()
                                        ? "\"" + expected[f.members] + "\""
                                        : std::string("no further member")));
        }
        f.currentKey = k;
        ++f.members;
        return true;
    }
    bool end_object() override {
        // A size above 1 means that a nested object ended; at 1 it is the entry itself.
        if (inEntry() && stack_.size() > 1) {
            stack_.pop_back();
            return true;
        }
        Frame f = path_.back();
        path_.pop_back();
        if (f.kind == Kind::Entry) {
            PackageEntry entry;
            // Counted before the check, so the index is the position in "Media" even after entries
            // with faults.
            entry.index = scan_.entries++;
            const std::string fault = takeEntry(entry_, item_, entry);
            if (!fault.empty()) {
                // At most 1000 messages are kept, which bounds the memory a package full of faulty
                // entries takes; scan_.entries goes on counting.
                if (scan_.problems.size() < 1000) {
                    scan_.problems.push_back(fmt::format("Media entry {}: {}", entry.index, fault));
                }
            } else {
                // Entries are handed over as they end, before the rest of the document is checked,
                // so the caller may already have entries from a package that turns out not to be
                // valid.
                onEntry_(std::move(entry));
            }
            entry_ = Json();
            return true;
        }
        // key() has already fixed the names and their order, so the count alone shows whether a
        // member is absent: 2 for the document, 3 for the case.
        const std::size_t expected = path_.empty() ? 2 : 3;
        if (f.members != expected) {
            return fail(path_.empty() ? "the document lacks \"value\""
                                      : "the case object lacks a member");
        }
        if (path_.size() == 2) {  // a case object of "value"
            ++path_.back().elements;
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (inEntry()) {
            return startNested(Json::array());
        }
        const std::size_t depth = path_.size();
        if (depth == 1 && path_.back().currentKey == "value") {
            return open(Kind::Value);
        }
        if (depth == 3 && path_.back().currentKey == "Media") {
            return open(Kind::Media);
        }
        return fail("an array stands where the layout has none");
    }
    bool end_array() override {
        if (inEntry()) {
            stack_.pop_back();
            return true;
        }
        Frame f = path_.back();
        path_.pop_back();
        if (f.kind == Kind::Value && f.elements != 1) {
            return fail("\"value\" does not hold exactly one case");
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        if (scan_.fault.empty()) {
            scan_.fault = fmt::format("at byte {}: it is not valid JSON ({})", position,
                                      shortMessage(ex.what()));
        }
        return false;
    }

  private:
    enum class Kind { Object, Value, Media, Entry };
    struct Frame {
        Kind kind;
        std::size_t members = 0;
        std::size_t elements = 0;
        std::string currentKey;
    };

    static std::string shortMessage(std::string text) {
        const std::size_t colon = text.rfind(": ");
        return colon == std::string::npos ? text : text.substr(colon + 2);
    }

    bool inEntry() const { return !path_.empty() && path_.back().kind == Kind::Entry; }

    bool open(Kind kind) {
        path_.push_back(Frame{kind, 0, 0, {}});
        return true;
    }

    // Keeps the first fault and returns false, which makes the parser stop; handlers return its
    // result directly.
    bool fail(const std::string& why) {
        if (scan_.fault.empty()) {
            scan_.fault = why;
        }
        return false;
    }

    // Adds a value to the innermost open object or array and returns its address. The address
    // stays good while it is on stack_, because a container grows only when it is on top, and its
    // own children have been popped by then.
    Json* place(Json v) {
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        // A repeated name overwrites the earlier value and keeps its first place in the order.
        parent[pendingKey_] = std::move(v);
        return &parent[pendingKey_];
    }

    bool startNested(Json v) {
        stack_.push_back(place(std::move(v)));
        return true;
    }

    // Outside an entry just three scalars are allowed, each found by depth and current name; an
    // element placed straight in "value" or "Media" falls through to the failure at the end.
    bool value(Json v) {
        if (inEntry()) {
            place(std::move(v));
            return true;
        }
        if (path_.empty()) {
            return fail("the document is not an object");
        }
        Frame& f = path_.back();
        if (path_.size() == 1 && f.currentKey == "@odata.context" && v.is_string()) {
            return true;
        }
        if (path_.size() == 3 && f.currentKey == "CaseID" && v.is_string()) {
            scan_.caseId = v.get<std::string>();
            return true;
        }
        if (path_.size() == 3 && f.currentKey == "SourceApplicationName" && v == "TAVRIN") {
            return true;
        }
        return fail(
            fmt::format("the value of \"{}\" does not have the package's form", f.currentKey));
    }

    std::string item_;
    PackageScan& scan_;
    const std::function<void(PackageEntry&&)>& onEntry_;
    std::vector<Frame> path_;
    Json entry_;
    // The open containers, from entry_ itself at the bottom to the innermost; the pointers lead
    // into entry_.
    std::vector<Json*> stack_;
    std::string pendingKey_;
};

}  // namespace

// The stream should stand at its start, since prescan() reads from the current position and the
// second pass from byte 0. The valid flag covers the outer document; faults of single entries go
// to problems and do not change it, so a caller must look at both.
PackageScan readPackage(std::istream& in, std::string_view item,
                        const std::function<void(PackageEntry&&)>& onEntry) {
    PackageScan scan;
    scan.fault = prescan(in);
    if (!scan.fault.empty()) {
        return scan;
    }
    // seekg() does nothing on a stream that has failed, so its flags are cleared first.
    in.clear();
    in.seekg(0);
    PackageSax sax(item, scan, onEntry);
    SurrogateFilter filter(in.rdbuf());
    std::istream filtered(&filter);
    bool ok = false;
    try {
        // The last argument makes the parser refuse anything but white space after the document.
        ok = Json::sax_parse(filtered, &sax, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& e) {
        // A standard exception from the parser, the checks or onEntry ends here as a fault, unless
        // one was recorded before.
        if (scan.fault.empty()) {
            scan.fault = std::string("it cannot be read: ") + e.what();
        }
    }
    scan.valid = ok && scan.fault.empty();
    return scan;
}

}  // namespace tavrin
