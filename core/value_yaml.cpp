#include "core/value_yaml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

namespace qor::core {

namespace {

// A tree deeper than the parser itself accepts can only come from an alias
// that refers to its own ancestor; reading it would never end.
constexpr int max_depth = 2000;
// Aliases let a small document name a huge tree ("billion laughs").
constexpr std::size_t max_values = std::size_t{1} << 20;

std::string const str_tag = "!str";
std::string const no_tag;
char const too_many_text[] = "document names too many values";
char const too_deep_text[] = "tree too deep";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_xdigit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals_prefix(char const* p, char const* end, char const* word) {
    std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(end - p) < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(p[i]) != word[i])
            return false;
    return true;
}

// The boolean spellings the reader accepts: lower case, upper case or
// capitalised.
bool read_bool(std::string const& text, bool& out) {
    static constexpr struct {
        char const* word;
        bool truth;
    } words[] = {{"y", true},  {"yes", true}, {"true", true},   {"on", true},
                 {"n", false}, {"no", false}, {"false", false}, {"off", false}};
    if (text.empty() || text.size() > 5)
        return false;
    for (auto const& w : words) {
        std::size_t n = std::strlen(w.word);
        if (text.size() != n)
            continue;
        bool all_lower = true, all_upper = true, capitalised = true;
        for (std::size_t i = 0; i < n; ++i) {
            char c = text[i];
            char l = w.word[i];
            char u = static_cast<char>(l - 'a' + 'A');
            all_lower = all_lower && c == l;
            all_upper = all_upper && c == u;
            capitalised = capitalised && c == (i == 0 ? u : l);
        }
        if (all_lower || all_upper || capitalised) {
            out = w.truth;
            return true;
        }
    }
    return false;
}

// Decimal integers and plain decimal floating-point texts, the common case,
// read without the library's stream conversions. Anything unusual (a base
// prefix, a leading zero, an overflow, the infinity and NaN spellings) returns
// false and is left to the library, whose reading stays the one that decides.
bool read_number_fast(std::string const& text, value* out) {
    char const* p = text.data();
    char const* end = p + text.size();
    while (end > p && is_space(end[-1]))
        --end;
    char const* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    char const* digits = q;
    while (q < end && is_digit(*q))
        ++q;
    std::size_t ndigits = static_cast<std::size_t>(q - digits);
    if (ndigits > 0 && q == end) {
        if (ndigits > 1 && digits[0] == '0')
            return false; // octal
        if (!negative) {
            std::uint64_t u = 0;
            auto r = std::from_chars(digits, end, u);
            if (r.ec != std::errc())
                return false;
            if (out != nullptr)
                *out = static_cast<unsigned long>(u);
            return true;
        }
        std::int64_t i = 0;
        auto r = std::from_chars(digits - 1, end, i);
        if (r.ec != std::errc())
            return false;
        if (out != nullptr)
            *out = static_cast<long>(i);
        return true;
    }
    if (ndigits > 0 && digits[0] == '0' && q < end && (*q == 'x' || *q == 'X'))
        return false;
    // [digits][.digits][e[sign]digits], at least one mantissa digit.
    if (q < end && *q == '.') {
        ++q;
        char const* frac = q;
        while (q < end && is_digit(*q))
            ++q;
        ndigits += static_cast<std::size_t>(q - frac);
    }
    if (ndigits == 0)
        return false;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        char const* exp = q;
        while (q < end && is_digit(*q))
            ++q;
        if (q == exp)
            return false;
    }
    if (q != end)
        return false;
    double d = 0;
    auto r = std::from_chars(negative ? digits - 1 : digits, end, d);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    if (out != nullptr)
        *out = d;
    return true;
}

// The library's own conversions, in the reader's order.
bool read_number_library(YAML::Node const& node, value* out) {
    unsigned long u = 0;
    if (YAML::convert<unsigned long>::decode(node, u)) {
        if (out != nullptr)
            *out = u;
        return true;
    }
    long i = 0;
    if (YAML::convert<long>::decode(node, i)) {
        if (out != nullptr)
            *out = i;
        return true;
    }
    double d = 0;
    if (YAML::convert<double>::decode(node, d)) {
        if (out != nullptr)
            *out = d;
        return true;
    }
    return false;
}

// Reads an untagged scalar as unsigned, signed, double or bool, the first
// that fits, into `out` when given; false when only the text itself is left.
// `node` is the scalar, or null when there is none at hand.
bool read_non_string(std::string const& text, YAML::Node const* node, value* out) {
    if (text.empty())
        return false;
    char c = text[0];
    if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        if (read_number_fast(text, out))
            return true;
        if (node != nullptr ? read_number_library(*node, out)
                            : read_number_library(YAML::Node(text), out))
            return true;
    }
    bool b = false;
    if (!read_bool(text, b))
        return false;
    if (out != nullptr)
        *out = b;
    return true;
}

// Whether the whole text is a number to std::stoll or std::stod (leading
// blanks, a sign, decimal or hexadecimal notation, inf, infinity, nan).
// Out-of-range numbers count as numbers: tagging keeps them strings.
bool numeric_text(std::string const& text) {
    char const* p = text.data();
    char const* end = p + text.size();
    while (p < end && is_space(*p))
        ++p;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    if (p == end)
        return false;
    if (iequals_prefix(p, end, "nan")) {
        p += 3;
        if (p < end && *p == '(') {
            char const* q = p + 1;
            while (q < end && (is_digit(*q) || (lower(*q) >= 'a' && lower(*q) <= 'z') || *q == '_'))
                ++q;
            if (q < end && *q == ')')
                p = q + 1;
        }
        return p == end;
    }
    if (iequals_prefix(p, end, "infinity"))
        return p + 8 == end;
    if (iequals_prefix(p, end, "inf"))
        return p + 3 == end;
    bool hex = end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    auto digit = hex ? is_xdigit : is_digit;
    char const* q = hex ? p + 2 : p;
    std::size_t n = 0;
    while (q < end && digit(*q))
        ++q, ++n;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && digit(*q))
            ++q, ++n;
    }
    if (n == 0)
        return !hex ? false : end - p == 1; // "0x" alone reads as "0" with "x" left over
    if (q < end && (hex ? (*q == 'p' || *q == 'P') : (*q == 'e' || *q == 'E'))) {
        char const* e = q + 1;
        if (e < end && (*e == '+' || *e == '-'))
            ++e;
        char const* digits = e;
        while (e < end && is_digit(*e))
            ++e;
        if (e > digits)
            q = e;
    }
    return q == end;
}

// An untagged string comes back as itself only when no other reading claims
// it; otherwise it needs the tag.
bool needs_tag(std::string const& text) {
    return numeric_text(text) || read_non_string(text, nullptr, nullptr);
}

template <typename T> std::string decimal(T n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

// Shortest text that reads back as the same double: plain notation when the
// first significant digit's power of ten is -4 to 16, else d.ddde+XX.
std::string double_text(double d) {
    if (std::isnan(d))
        return ".nan";
    if (std::isinf(d))
        return d > 0 ? ".inf" : "-.inf";
    if (d == 0)
        return std::signbit(d) ? "-0" : "0";
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    char const* p = sci;
    std::string out;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char const* e = std::find(p, static_cast<char const*>(r.ptr), 'e');
    int exp = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exp);
    if (exp < -4 || exp > 16)
        return std::string(sci, r.ptr);
    std::string digits;
    for (char const* c = p; c < e; ++c)
        if (*c != '.')
            digits += *c;
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
        return out;
    }
    auto whole = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return out;
    }
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole, std::string::npos);
    return out;
}

struct reader {
    std::size_t values = 0;
    int depth = 0;

    void read(YAML::Node const& node, value& out) {
        if (++values > max_values)
            throw YAML::ParserException(node.Mark(), too_many_text);
        if (!node.IsDefined()) {
            out.clear();
            return;
        }
        switch (node.Type()) {
        case YAML::NodeType::Sequence: {
            enter(node);
            out = value::array_t();
            auto& elements = out.get_array();
            elements.reserve(node.size());
            for (auto const& element : node)
                read(element, elements.emplace_back());
            --depth;
            return;
        }
        case YAML::NodeType::Map: {
            enter(node);
            out = value::object_t();
            auto& members = out.get_object();
            for (auto const& entry : node) {
                auto key = entry.first.as<std::string>();
                // Documents written by to_yaml come in key order: append.
                value* member;
                if (members.empty() || members.rbegin()->first < key)
                    member = &members.emplace_hint(members.end(), std::move(key), value())->second;
                else
                    member = &members[key];
                read(entry.second, *member);
            }
            --depth;
            return;
        }
        case YAML::NodeType::Scalar:
            if (node.Tag() == str_tag)
                out = node.Scalar();
            else if (!read_non_string(node.Scalar(), &node, &out))
                out = node.Scalar();
            return;
        case YAML::NodeType::Null:
            out.set_nil();
            return;
        default:
            out.clear();
            return;
        }
    }

    void enter(YAML::Node const& node) {
        if (++depth >= max_depth)
            throw YAML::ParserException(node.Mark(), too_deep_text);
    }
};

// Containers are built top down: a child node joins its parent's node
// memory before it is filled, so each node is merged into the document's
// memory once instead of once per level above it.
void fill(value const& v, YAML::Node& node) {
    auto add = [](value const& member, auto&& insert) {
        if (member.is_array() || member.is_object()) {
            YAML::Node child(member.is_array() ? YAML::NodeType::Sequence : YAML::NodeType::Map);
            insert(child);
            fill(member, child);
        } else {
            insert(member.to_yaml());
        }
    };
    if (v.is_array()) {
        for (auto const& element : v.get_array())
            add(element, [&](YAML::Node const& child) { node.push_back(child); });
    } else {
        // Keys are unique already; force_insert skips the library's linear
        // search for an existing key.
        for (auto const& member : v.get_object())
            add(member.second,
                [&](YAML::Node const& child) { node.force_insert(member.first, child); });
    }
}

// The emitter calls that the library's node output makes for to_yaml()'s
// node, made straight from the tree: keys and values marked, the tag before
// the scalar, containers in the default style.
class tree_writer {
public:
    explicit tree_writer(YAML::Emitter& out) : out_(out) {}

    void write(value const& v) {
        switch (v.get_type()) {
        case value_type::integer:
            out_ << decimal(v.get_int());
            return;
        case value_type::unsigned_integer:
            out_ << decimal(v.get_uint());
            return;
        case value_type::f64:
            out_ << double_text(v.get_double());
            return;
        case value_type::string: {
            auto const& text = v.get_string();
            if (needs_tag(text))
                out_ << YAML::VerbatimTag(str_tag);
            out_ << text;
            return;
        }
        case value_type::boolean: {
            static std::string const yes = "true", no = "false";
            out_ << (v.get_bool() ? yes : no);
            return;
        }
        case value_type::array:
            out_.RestoreGlobalModifiedSettings();
            out_ << YAML::BeginSeq;
            for (auto const& element : v.get_array())
                write(element);
            out_ << YAML::EndSeq;
            return;
        case value_type::object:
            out_.RestoreGlobalModifiedSettings();
            out_ << YAML::BeginMap;
            for (auto const& [key, member] : v.get_object()) {
                out_ << YAML::Key << key << YAML::Value;
                write(member);
            }
            out_ << YAML::EndMap;
            return;
        default:
            // nil, and an invalid member, whose empty node becomes null
            out_ << YAML::Null;
            return;
        }
    }

private:
    YAML::Emitter& out_;
};

void emit_tree(YAML::Emitter& out, value const& v) {
    // An invalid tree is an empty node: no events at all.
    if (v.valid())
        tree_writer(out).write(v);
}

// A stream over text that stays where it is.
class text_buffer : public std::streambuf {
public:
    explicit text_buffer(std::string_view text) {
        char* p = const_cast<char*>(text.data());
        setg(p, p, p + text.size());
    }
};

// Builds from the parser's events the value that `reader` makes of the node
// the library would build from them. Its faults are kept until the parser
// has seen the whole document, since the library's own errors come first
// when the node is loaded before it is read.
class event_reader final : public YAML::EventHandler {
public:
    // An alias makes the document a graph; only the node reader walks that.
    struct alias_met {};

    value result;

    void throw_fault() const {
        switch (fault_) {
        case fault::too_many:
            throw YAML::ParserException(fault_mark_, too_many_text);
        case fault::too_deep:
            throw YAML::ParserException(fault_mark_, too_deep_text);
        case fault::key:
            throw YAML::TypedBadConversion<std::string>(fault_mark_);
        case fault::none:
            return;
        }
    }

    void OnDocumentStart(YAML::Mark const&) override {}
    void OnDocumentEnd() override {}

    void OnNull(YAML::Mark const& mark, YAML::anchor_t) override {
        if (fault_ != fault::none)
            return;
        if (at_key())
            take_key("null");
        else if (value* v = slot(mark))
            v->set_nil();
    }

    void OnAlias(YAML::Mark const&, YAML::anchor_t) override {
        if (fault_ == fault::none)
            throw alias_met{};
    }

    void OnScalar(YAML::Mark const& mark, std::string const& tag, YAML::anchor_t,
                  std::string const& text) override {
        if (fault_ != fault::none)
            return;
        if (at_key()) {
            take_key(text);
        } else if (value* v = slot(mark)) {
            if (tag == str_tag || !read_non_string(text, nullptr, v))
                *v = text;
        }
    }

    void OnSequenceStart(YAML::Mark const& mark, std::string const&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        if (value* v = container(mark)) {
            *v = value::array_t();
            frames_.push_back({&v->get_array(), nullptr, false, {}});
        }
    }

    void OnMapStart(YAML::Mark const& mark, std::string const&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {
        if (value* v = container(mark)) {
            *v = value::object_t();
            frames_.push_back({nullptr, &v->get_object(), true, {}});
        }
    }

    void OnSequenceEnd() override { leave(); }
    void OnMapEnd() override { leave(); }

private:
    enum class fault { none, too_many, too_deep, key };

    struct frame {
        value::array_t* array;
        value::object_t* object;
        bool key_next;
        std::string key;
    };

    bool at_key() const { return !frames_.empty() && frames_.back().key_next; }

    void take_key(std::string const& key) {
        frames_.back().key = key;
        frames_.back().key_next = false;
    }

    void fail(fault f, YAML::Mark const& mark) {
        fault_ = f;
        fault_mark_ = mark;
    }

    // Where the next value goes, counted; null on a fault.
    value* slot(YAML::Mark const& mark) {
        value* v = &result;
        if (!frames_.empty()) {
            frame& f = frames_.back();
            if (f.array != nullptr) {
                v = &f.array->emplace_back();
            } else {
                f.key_next = true;
                auto& members = *f.object;
                // Documents written by to_yaml come in key order: append. A
                // key met again is read over the earlier member.
                if (members.empty() || members.rbegin()->first < f.key)
                    v = &members.emplace_hint(members.end(), std::move(f.key), value())->second;
                else
                    v = &members[f.key];
            }
        }
        if (++values_ > max_values) {
            fail(fault::too_many, mark);
            return nullptr;
        }
        return v;
    }

    value* container(YAML::Mark const& mark) {
        if (fault_ != fault::none)
            return nullptr;
        if (at_key()) {
            // A sequence or map as a key has no text.
            fail(fault::key, mark);
            return nullptr;
        }
        value* v = slot(mark);
        if (v != nullptr && ++depth_ >= max_depth) {
            fail(fault::too_deep, mark);
            return nullptr;
        }
        return v;
    }

    void leave() {
        if (fault_ != fault::none)
            return;
        frames_.pop_back();
        --depth_;
    }

    std::vector<frame> frames_;
    std::size_t values_ = 0;
    int depth_ = 0;
    fault fault_ = fault::none;
    YAML::Mark fault_mark_;
};

} // namespace

std::string yaml_text(value const& v) {
    YAML::Emitter out;
    emit_tree(out, v);
    return std::string(out.c_str(), out.size());
}

void write_yaml(std::ostream& out, value const& v) {
    YAML::Emitter emitter(out);
    emit_tree(emitter, v);
}

value read_yaml(std::string_view text) {
    text_buffer buffer(text);
    std::istream in(&buffer);
    YAML::Parser parser(in);
    event_reader r;
    try {
        if (!parser.HandleNextDocument(r)) {
            // No document: the library's empty node, which reads as null.
            value none;
            none.set_nil();
            return none;
        }
    } catch (event_reader::alias_met const&) {
        return value(YAML::Load(std::string(text)));
    }
    r.throw_fault();
    return std::move(r.result);
}

value::value(YAML::Node const& node) : value() {
    from_yaml(node);
}

value& value::operator=(YAML::Node const& node) {
    from_yaml(node);
    return *this;
}

void value::from_yaml(YAML::Node const& node) {
    reader r;
    r.read(node, *this);
}

YAML::Node value::to_yaml() const {
    switch (tag_) {
    case value_type::nil:
        return YAML::Node(YAML::NodeType::Null);
    case value_type::integer:
        return YAML::Node(decimal(payload_.i));
    case value_type::unsigned_integer:
        return YAML::Node(decimal(payload_.u));
    case value_type::f64:
        return YAML::Node(double_text(payload_.d));
    case value_type::string: {
        YAML::Node node(*payload_.s);
        if (needs_tag(*payload_.s))
            node.SetTag(str_tag);
        return node;
    }
    case value_type::boolean:
        return YAML::Node(std::string(payload_.u != 0 ? "true" : "false"));
    case value_type::array: {
        YAML::Node node(YAML::NodeType::Sequence);
        fill(*this, node);
        return node;
    }
    case value_type::object: {
        YAML::Node node(YAML::NodeType::Map);
        fill(*this, node);
        return node;
    }
    default:
        return YAML::Node();
    }
}

void value::encode_yaml_helper(YAML::Emitter& out) const {
    switch (tag_) {
    case value_type::integer:
        out << payload_.i;
        break;
    case value_type::unsigned_integer:
        out << payload_.u;
        break;
    case value_type::f64:
        out << double_text(payload_.d);
        break;
    case value_type::string:
        out << YAML::SingleQuoted << *payload_.s;
        break;
    case value_type::boolean:
        out << (payload_.u != 0);
        break;
    case value_type::array:
        out << YAML::BeginSeq;
        for (auto const& element : *payload_.a)
            element.encode_yaml_helper(out);
        out << YAML::EndSeq;
        break;
    case value_type::object:
        out << YAML::BeginMap;
        for (auto const& [key, member] : *payload_.o) {
            out << YAML::Key << key << YAML::Value;
            member.encode_yaml_helper(out);
        }
        out << YAML::EndMap;
        break;
    default:
        out << YAML::Null;
        break;
    }
}

std::string value::encode_yaml() const {
    YAML::Emitter out;
    encode_yaml_helper(out);
    return out.c_str();
}

} // namespace qor::core
