/*
 * Converts settings between raw bytes and a tree of values, led by record tables that describe
 * each member. A table is filled through add and completed by finish before it is used. The four
 * functions at the end each start a frame_run and enter a recursion in which read_member and
 * write_member branch on the kind of a member, and frames name the member being handled. Reading
 * leaves out members without a valid value. Writing changes only members the tree names and stops
 * at the first failure, with earlier members already written.
 */
#include "core/settings/settings_serializer.h"

#include "core/event_manager.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qor::core::settings_detail {

// The order of calls is the declaration order that reads and writes follow. In a bit pack it also
// fixes the layout, because positions there are the running sum of the widths, counted in bits,
// and the offset is not used.
void record_table::add(std::string_view name, std::size_t offset, std::size_t width,
                       member_type const* type) {
    fields.push_back(
        {name, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(width), type});
}

// Call once, after the last add: the frame texts are appended, so a second call would double them.
// The texts are built here so that reading or writing a member needs no new string for its frame.
void record_table::finish() {
    sorted.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        sorted[i] = static_cast<std::uint32_t>(i);
    // Orders indices and leaves the fields in place. Fields flags, width, height give sorted = 0,
    // 2, 1, the name order in which to_object and find_members walk a value's members. The frame
    // texts keep the index of their field.
    std::sort(sorted.begin(), sorted.end(),
              [&](std::uint32_t a, std::uint32_t b) { return fields[a].name < fields[b].name; });
    read_frames.reserve(fields.size());
    write_frames.reserve(fields.size());
    for (auto const& f : fields) {
        read_frames.push_back(std::string("Reading ").append(f.name));
        write_frames.push_back(std::string("Writing ").append(f.name));
    }
}

// Both modes stay on for the lifetime of the object; with null events neither end does anything.
trace_modes::trace_modes(event_manager* events) : events_(events) {
    if (events_ != nullptr) {
        events_->set_indent_trace(true);
        events_->set_new_line_trace(true);
    }
}

// Turns the modes off in reverse order. They are set to false whatever they were before
// construction.
trace_modes::~trace_modes() {
    if (events_ != nullptr) {
        events_->set_new_line_trace(false);
        events_->set_indent_trace(false);
    }
}

namespace {

// Values of up to this many members are gathered on the stack.
constexpr std::size_t stack_members = 32;

// "Reading array index <i>" in a caller's buffer, which the frame points to.
struct index_frame {
    // The prefix takes 20 characters and a 64-bit index at most 20 digits, so 40 of the 48 bytes
    // suffice and to_chars cannot run out of room. The text has no terminating null; size marks
    // its end.
    char text[48];
    std::size_t size;
    index_frame(bool write, std::size_t index) {
        constexpr std::string_view read_prefix = "Reading array index ";
        constexpr std::string_view write_prefix = "Writing array index ";
        std::string_view const prefix = write ? write_prefix : read_prefix;
        std::memcpy(text, prefix.data(), prefix.size());
        auto const res = std::to_chars(text + prefix.size(), text + sizeof text, index);
        size = static_cast<std::size_t>(res.ptr - text);
    }
    std::string_view view() const { return {text, size}; }
};

// The frames of one top-level read or write, found once.
using frame_run = event_manager::frame_run;

// One frame for the lifetime of the scope.
class frame_scope {
public:
    frame_scope(frame_run& run, std::string_view frame) : run_(run) { run_.push(frame); }
    // Pops on every way out of the scope, including early returns on failure and exceptions, so
    // the frames stay balanced. Copying is deleted because a copy would pop a second time.
    ~frame_scope() { run_.pop(); }
    frame_scope(frame_scope const&) = delete;
    frame_scope& operator=(frame_scope const&) = delete;

private:
    frame_run& run_;
};

value read_member(member_type const& type, unsigned char* at, event_manager* events,
                  frame_run& frames);
bool write_member(member_type const& type, value const& v, unsigned char* at, event_manager* events,
                  frame_run& frames);
value read_fields(record_table const& table, unsigned char* data, std::uint64_t len,
                  event_manager* events, frame_run& frames);
bool write_record_in(record_table const& table, value const& tree, unsigned char* data,
                     std::uint64_t len, event_manager* events, frame_run& frames);
value read_bit_fields(record_table const& table, unsigned char* data, event_manager* events,
                      frame_run& frames);
bool write_bit_fields(record_table const& table, value const& tree, unsigned char* data,
                      event_manager* events, frame_run& frames);

// An invalid element does not stop the loop, but it makes the whole array invalid. Leaving out
// just that element would shift the index of those after it.
value read_array(member_type const& element, std::size_t count, unsigned char* at,
                 event_manager* events, frame_run& frames) {
    value::array_t items;
    items.reserve(count);
    bool complete = true;
    for (std::size_t i = 0; i < count; ++i) {
        // Declared before the scope so that it is destroyed after it: the pushed frame points into
        // this buffer until the pop.
        index_frame const frame(false, i);
        frame_scope const scope(frames, frame.view());
        value v = read_member(element, at + i * element.size, events, frames);
        complete = complete && v.valid();
        items.push_back(std::move(v));
    }
    return complete ? value(std::move(items)) : value();
}

bool write_array(member_type const& element, std::size_t count, value const& v, unsigned char* at,
                 event_manager* events, frame_run& frames) {
    // The length must match exactly and is checked before any element is written. Four values for
    // an array of three fail and leave the bytes untouched.
    if (!v.is_array() || v.get_array().size() != count) {
        field_detail::raise(events, "Expected array of " + std::to_string(count) + " elements");
        return false;
    }
    auto const& items = v.get_array();
    for (std::size_t i = 0; i < count; ++i) {
        index_frame const frame(true, i);
        frame_scope const scope(frames, frame.view());
        if (!write_member(element, items[i], at + i * element.size, events, frames))
            return false;
    }
    return true;
}

// An invalid result means the member has nothing to show, and to_object then leaves it out. Bit
// fields have no byte address of their own and are handled by read_bit_fields.
value read_member(member_type const& type, unsigned char* at, event_manager* events,
                  frame_run& frames) {
    switch (type.kind) {
    case member_kind::scalar:
        return type.get(at, events);
    case member_kind::array:
        return read_array(*type.element, type.count, at, events, frames);
    case member_kind::record:
        return read_fields(type.table(), at, type.size, events, frames);
    case member_kind::bit_pack:
        return read_bit_fields(type.table(), at, events, frames);
    case member_kind::reserved:
    case member_kind::bits:
        break;
    }
    return value();
}

// Reserved members count as written, so they do not end the write of the structure around them.
bool write_member(member_type const& type, value const& v, unsigned char* at, event_manager* events,
                  frame_run& frames) {
    switch (type.kind) {
    case member_kind::scalar:
        return type.set(v, at, events);
    case member_kind::array:
        return write_array(*type.element, type.count, v, at, events, frames);
    case member_kind::record:
        return write_record_in(type.table(), v, at, type.size, events, frames);
    case member_kind::bit_pack:
        return write_bit_fields(type.table(), v, at, events, frames);
    case member_kind::reserved:
    case member_kind::bits:
        break;
    }
    return true;
}

// Room for one value per member: on the stack for most structures.
template <class V> class member_slots {
public:
    // Up to 32 members use the array inside the object; 33 or more go to the vector. Since data_
    // may point into the object itself, pass it by reference and do not copy it.
    explicit member_slots(std::size_t n) : data_(n <= stack_members ? small_ : nullptr) {
        if (data_ == nullptr) {
            big_.resize(n);
            data_ = big_.data();
        }
    }
    V& operator[](std::size_t i) { return data_[i]; }

private:
    // The braces null the pointers, as resize does in the vector. The write functions rely on this
    // to recognise members the tree lacks.
    V small_[stack_members]{};
    std::vector<V> big_;
    V* data_;
};

// Moves the values read, in declaration order, into a new object.
value to_object(record_table const& table, member_slots<value>& values) {
    value out{value::object_t{}};
    auto& members = out.get_object();
    // Names arrive in ascending order, so the end is the right hint for each insertion and no
    // search is needed. Reserved members were never filled in and drop out here with the other
    // invalid values.
    for (std::uint32_t i : table.sorted)
        if (values[i].valid())
            members.emplace_hint(members.end(), std::string(table.fields[i].name),
                                 std::move(values[i]));
    return out;
}

// The tree's value of every member; slots start null, and a member the tree
// lacks stays null. Throws the value's error when the tree is not an object.
void find_members(record_table const& table, value const& tree, member_slots<value const*>& found) {
    auto const& members = tree.get_object();
    // Walks two name-ordered sequences side by side. With fields height and width and a tree of
    // gain and width, gain is passed over, height stays null and width is found. Names unknown to
    // the table are ignored without an error.
    auto it = members.begin();
    for (std::uint32_t i : table.sorted) {
        std::string_view const name = table.fields[i].name;
        int order = -1;
        while (it != members.end() && (order = it->first.compare(name)) < 0)
            ++it;
        if (it == members.end())
            break;
        if (order == 0)
            found[i] = &(it++)->second;
    }
}

// dst must have room for the full table even when len is smaller, because a member that starts
// before len may end after it. Members absent from the tree keep their present bytes, which allows
// partial updates.
bool write_fields(record_table const& table, value const& tree, unsigned char* dst,
                  std::uint64_t len, event_manager* events, frame_run& frames) {
    std::size_t const n = table.fields.size();
    member_slots<value const*> found(n);
    find_members(table, tree, found);
    for (std::size_t i = 0; i < n; ++i) {
        auto const& f = table.fields[i];
        if (f.type->kind == member_kind::reserved || f.offset >= len || found[i] == nullptr)
            continue;
        frame_scope const frame(frames, table.write_frames[i]);
        if (!write_member(*f.type, *found[i], dst + f.offset, events, frames))
            return false;
    }
    return true;
}

// Advances a position without touching data: from bit 6, a width of 5 gives 11, so the byte grows
// by one and the bit becomes 3.
void skip(unsigned char& bit, unsigned long& byte, unsigned width) {
    unsigned const at = bit + width;
    byte += at / 8;
    bit = static_cast<unsigned char>(at % 8);
}

value read_fields(record_table const& table, unsigned char* data, std::uint64_t len,
                  event_manager* events, frame_run& frames) {
    // An empty block gives an empty object, which is valid, and data is not touched.
    if (len == 0)
        return value(value::object_t{});
    std::vector<unsigned char> scratch;
    unsigned char* src = data;
    // Pads a short block with zeros so that a straddling member can be read whole. With len 5, a
    // little-endian 16-bit member at offset 4 gets a high byte of zero, while one at offset 6 is
    // left out.
    if (len < table.size) {
        scratch.assign(table.size, 0);
        std::memcpy(scratch.data(), data, len);
        src = scratch.data();
    }
    std::size_t const n = table.fields.size();
    member_slots<value> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto const& f = table.fields[i];
        if (f.type->kind == member_kind::reserved || f.offset >= len)
            continue;
        frame_scope const frame(frames, table.read_frames[i]);
        values[i] = read_member(*f.type, src + f.offset, events, frames);
    }
    return to_object(table, values);
}

bool write_record_in(record_table const& table, value const& tree, unsigned char* data,
                     std::uint64_t len, event_manager* events, frame_run& frames) {
    if (len == 0)
        return true;
    if (len >= table.size)
        return write_fields(table, tree, data, len, events, frames);
    // A member may straddle the end of a short block: write into a full
    // copy and give back only the bytes the block has.
    std::vector<unsigned char> scratch(table.size, 0);
    // Starts from the present bytes, so that members the tree lacks come back unchanged.
    std::memcpy(scratch.data(), data, len);
    struct copy_back {
        unsigned char* to;
        unsigned char const* from;
        std::uint64_t n;
        // Runs however the write ends, by success, failure or exception, so a short block keeps
        // the members written before a failure just as a full one does. It is declared after
        // scratch and so runs while that buffer still exists.
        ~copy_back() { std::memcpy(to, from, n); }
    } const back{data, scratch.data(), len};
    // Passes the length of the block, not of the copy, so members starting past its end are
    // skipped.
    return write_fields(table, tree, scratch.data(), len, events, frames);
}

// The position carries over from field to field, so reserved fields must still be stepped over. In
// the pack of serdes_camera_settings, three flags and one reserved bit put tx_port_1 at bit 4.
value read_bit_fields(record_table const& table, unsigned char* data, event_manager* events,
                      frame_run& frames) {
    unsigned char bit = 0;
    unsigned long byte = 0;
    std::size_t const n = table.fields.size();
    member_slots<value> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto const& f = table.fields[i];
        if (f.type->kind == member_kind::reserved) {
            skip(bit, byte, f.width);
            continue;
        }
        frame_scope const frame(frames, table.read_frames[i]);
        std::uint64_t const bits = read_bits(data, bit, byte, static_cast<unsigned char>(f.width));
        values[i] = f.type->get_bits(bits, events);
    }
    return to_object(table, values);
}

bool write_bit_fields(record_table const& table, value const& tree, unsigned char* data,
                      event_manager* events, frame_run& frames) {
    unsigned char bit = 0;
    unsigned long byte = 0;
    std::size_t const n = table.fields.size();
    member_slots<value const*> found(n);
    find_members(table, tree, found);
    for (std::size_t i = 0; i < n; ++i) {
        auto const& f = table.fields[i];
        auto const width = static_cast<unsigned char>(f.width);
        if (f.type->kind == member_kind::reserved || found[i] == nullptr) {
            skip(bit, byte, width);
            continue;
        }
        frame_scope const frame(frames, table.write_frames[i]);
        // read_bits moves the position it is given. Reading through copies leaves bit and byte at
        // the start of the field for the write.
        unsigned char at_bit = bit;
        unsigned long at_byte = byte;
        std::uint64_t bits = read_bits(data, at_bit, at_byte, width);
        // set_bits receives the present bits and decides their fate. A kept field is only stepped
        // over; a stored one is written by write_bits, which moves the position itself. Each path
        // that goes on must advance by the width exactly once, or later fields would land on wrong
        // bits.
        switch (f.type->set_bits(*found[i], bits, width, events)) {
        case bits_write::failed:
            return false;
        case bits_write::kept:
            skip(bit, byte, width);
            break;
        case bits_write::store:
            write_bits(data, bit, byte, width, static_cast<unsigned long>(bits));
            break;
        }
    }
    return true;
}

} // namespace

value read_record(record_table const& table, unsigned char* data, std::uint64_t len,
                  event_manager* events) {
    // One run serves the whole call, and nested members push onto it by reference.
    frame_run frames(events);
    return read_fields(table, data, len, events, frames);
}

bool write_record(record_table const& table, value const& tree, unsigned char* data,
                  std::uint64_t len, event_manager* events) {
    frame_run frames(events);
    return write_record_in(table, tree, data, len, events, frames);
}

// Takes no length: data must cover all the bits of the table.
value read_pack(record_table const& table, unsigned char* data, event_manager* events) {
    frame_run frames(events);
    return read_bit_fields(table, data, events, frames);
}

// Works directly on data, without a copy, so fields stored before a failure remain changed.
bool write_pack(record_table const& table, value const& tree, unsigned char* data,
                event_manager* events) {
    frame_run frames(events);
    return write_bit_fields(table, tree, data, events, frames);
}

} // namespace qor::core::settings_detail
