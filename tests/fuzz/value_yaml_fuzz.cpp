// Settings files come from outside: reading any document into a value must
// not crash, and what is read must survive an export and a re-import.
#include "core/value_yaml.h"
#include "tests/support/yaml_reference.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <typeinfo>

namespace {

using qor::core::value;

bool is_number(value const& v) {
    return v.is_int() || v.is_uint() || v.is_double();
}

// How numbers compare: by value whatever their kinds (a text read back
// decides the kind: 2.0 comes back as 2), or in kind and value. Everything
// else must be the same exactly; NaN equals NaN.
enum class numbers { by_value, by_kind };

bool same(value const& a, value const& b, numbers n = numbers::by_value) {
    if (n == numbers::by_kind && a.get_type() != b.get_type())
        return false;
    if (is_number(a) && is_number(b)) {
        if (a.is_double() || b.is_double()) {
            double x = a.conv<double>(), y = b.conv<double>();
            return x == y || (std::isnan(x) && std::isnan(y));
        }
        if (a.is_int() && b.is_int())
            return a.get_int() == b.get_int();
        if (a.is_uint() && b.is_uint())
            return a.get_uint() == b.get_uint();
        value const& i = a.is_int() ? a : b;
        value const& u = a.is_int() ? b : a;
        return i.get_int() >= 0 && static_cast<std::uint64_t>(i.get_int()) == u.get_uint();
    }
    if (a.get_type() != b.get_type())
        return false;
    if (a.is_array()) {
        auto const& x = a.get_array();
        auto const& y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t k = 0; k < x.size(); ++k)
            if (!same(x[k], y[k], n))
                return false;
        return true;
    }
    if (a.is_object()) {
        auto const& x = a.get_object();
        auto const& y = b.get_object();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second, n))
                return false;
        return true;
    }
    return a.is_nil() ? true : a == b;
}

// The emitter cannot carry every byte string (it re-encodes invalid UTF-8
// and writes a lone carriage return bare); settings texts are printable.
bool printable(std::string const& s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n' && c != '\t') || c >= 0x7f)
            return false;
    return true;
}

bool printable_tree(value const& v) {
    if (v.is_string())
        return printable(v.get_string());
    if (v.is_array()) {
        for (auto const& e : v.get_array())
            if (!printable_tree(e))
                return false;
    }
    if (v.is_object()) {
        for (auto const& [k, m] : v.get_object())
            if (!printable(k) || !printable_tree(m))
                return false;
    }
    return true;
}

// The direct reader must give what the node path gives: the same value, or
// an exception of the same type.
void read_as_the_node_path(std::string const& text) {
    value node;
    char const* node_fault = nullptr;
    try {
        node = value(YAML::Load(text));
    } catch (std::exception const& e) {
        node_fault = typeid(e).name();
    }
    value direct;
    char const* direct_fault = nullptr;
    try {
        direct = qor::core::read_yaml(text);
    } catch (std::exception const& e) {
        direct_fault = typeid(e).name();
    }
    if ((node_fault == nullptr) != (direct_fault == nullptr))
        std::abort();
    if (node_fault ? std::string(node_fault) != direct_fault
                   : !same(node, direct, numbers::by_kind))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);

    if (size <= 64) {
        YAML::Node scalar(text);
        value mine(scalar);
        value theirs = pd_testing::yaml_library_reading(scalar);
        if (!(mine == theirs) &&
            !(mine.is_double() && theirs.is_double() && std::isnan(mine.get_double()) &&
              std::isnan(theirs.get_double())))
            std::abort();
        if (!(value(value(text).to_yaml()) == value(text)))
            std::abort();
    }

    read_as_the_node_path(text);

    value first;
    try {
        first = YAML::Load(text);
    } catch (YAML::Exception const&) {
        return 0;
    }
    if (!first.is_object() || !printable_tree(first))
        return 0;
    std::ostringstream out;
    out << first.to_yaml();
    if (qor::core::yaml_text(first) != out.str())
        std::abort();
    value second(YAML::Load(out.str()));
    if (!same(first, second))
        std::abort();
    return 0;
}
