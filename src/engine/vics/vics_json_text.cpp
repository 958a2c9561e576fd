/*
 * Writes a JSON tree as text in the package's fixed layout, and can split that text around one
 * chosen value. LayoutWriter walks the tree depth first: value() writes scalars itself and hands
 * objects and arrays to container(), which calls value() again one level deeper. The members go
 * out in the order the ordered_json holds them. vicsJsonFrame() runs the same walk with one node
 * left out, so its two halves match what vicsJsonText() would write around that node.
 */
#include "engine/vics/vics_json_text.h"

#include <fmt/format.h>

#include <optional>

#include "engine/base/json_string.h"
#include "engine/base/tavrin_error.h"

namespace tavrin {

namespace {

// Collects the text of one walk in out_. A writer serves a single text: leaveOut() has to come
// before value(), the cut is read after it, and take() moves the text away at the end.
class LayoutWriter {
  public:
    explicit LayoutWriter(PlatformKind kind) : lineEnding_(packageLineEnding(kind)) {}

    std::string take() { return std::move(out_); }

    // Leaves `node` out of the text and remembers where and at which level it stood.
    void leaveOut(const nlohmann::ordered_json* node) { cut_ = node; }
    std::optional<std::size_t> cutAt() const { return cutAt_; }
    int cutDepth() const { return cutDepth_; }

    void value(const nlohmann::ordered_json& node, int depth) {
        // Compared by address, not by content, so another empty array elsewhere in the tree is not
        // mistaken for the cut. The text length at this moment is the offset where the value would
        // have begun.
        if (&node == cut_) {
            cutAt_ = out_.size();
            cutDepth_ = depth;
            return;
        }
        switch (node.type()) {
            case nlohmann::ordered_json::value_t::object:
                container(node, depth, '{', '}', true);
                break;
            case nlohmann::ordered_json::value_t::array:
                container(node, depth, '[', ']', false);
                break;
            case nlohmann::ordered_json::value_t::string:
                appendJsonString(out_, node.get_ref<const std::string&>());
                break;
            case nlohmann::ordered_json::value_t::boolean:
                out_ += node.get<bool>() ? "true" : "false";
                break;
            case nlohmann::ordered_json::value_t::number_integer:
                out_ += fmt::format("{}", node.get<std::int64_t>());
                break;
            case nlohmann::ordered_json::value_t::number_unsigned:
                out_ += fmt::format("{}", node.get<std::uint64_t>());
                break;
            case nlohmann::ordered_json::value_t::number_float:
                out_ += fmt::format("{}", node.get<double>());
                break;
            case nlohmann::ordered_json::value_t::null:
                out_ += "null";
                break;
            default:
                throw TavrinError("The package document holds a value JSON cannot write");
        }
    }

  private:
    void newLine(int depth) {
        out_ += lineEnding_;
        out_.append(static_cast<std::size_t>(depth) * 4, ' ');
    }

    void container(const nlohmann::ordered_json& node, int depth, char open, char close,
                   bool isObject) {
        out_.push_back(open);
        // An empty container closes at once, giving "[]" or "{}" without a line break.
        if (node.empty()) {
            out_.push_back(close);
            return;
        }
        bool first = true;
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!first) {
                out_.push_back(',');
            }
            first = false;
            // Children stand one level deeper than their container: at depth 1 their lines get 8
            // blanks, and the closing bracket returns to 4.
            newLine(depth + 1);
            if (isObject) {
                appendJsonString(out_, it.key());
                out_.push_back(':');
            }
            value(it.value(), depth + 1);
        }
        newLine(depth);
        out_.push_back(close);
    }

    std::string_view lineEnding_;
    std::string out_;
    const nlohmann::ordered_json* cut_ = nullptr;
    std::optional<std::size_t> cutAt_;
    int cutDepth_ = 0;
};

}  // namespace

std::string_view packageLineEnding(PlatformKind kind) {
    return isWindows(kind) ? "\r\n" : "\n";
}

std::string vicsJsonText(const nlohmann::ordered_json& node, PlatformKind kind, int depth) {
    LayoutWriter writer(kind);
    writer.value(node, depth);
    return writer.take();
}

VicsJsonFrame vicsJsonFrame(const nlohmann::ordered_json& document,
                            const nlohmann::ordered_json& cut, PlatformKind kind) {
    LayoutWriter writer(kind);
    writer.leaveOut(&cut);
    writer.value(document, 0);
    const std::optional<std::size_t> at = writer.cutAt();
    if (!at) {
        throw TavrinError("The value to cut the package document at is not part of it");
    }
    const int depth = writer.cutDepth();
    std::string text = writer.take();
    // Nothing was written for the cut value, so one offset ends the head and begins the tail.
    // Cutting the array out of {"a":[]} leaves a tail that starts with the line ending before the
    // closing brace.
    return {text.substr(0, *at), text.substr(*at), depth};
}

std::string vicsJsonIndent(int depth) {
    return std::string(static_cast<std::size_t>(depth) * 4, ' ');
}

}  // namespace tavrin
