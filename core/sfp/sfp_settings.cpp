/*
 * Keeps a module's settings in two forms, the raw block exchanged over the bus and the value tree
 * decoded from it, and moves changes between them. A task runs in two steps: run encodes the tree
 * it was started with, talks to the module and decodes what it reads back, and finish then brings
 * that result into tree_. A write or a reset to defaults is always followed by a read, so the
 * block ends up as the module reports it. The settings profile decides whether the T1S part takes
 * part.
 */
#include "core/sfp/sfp_settings.h"

#include "core/event_manager.h"
#include "core/settings/sfp_settings.h"
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_info.h"
#include "core/sfp/sfp_msa.h"

#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr std::size_t phy_size = sizeof(qor::core::sfp_phy_settings);
constexpr std::size_t t1s_size = sizeof(qor::core::sfp_t1s_settings);

// A module without info counts as T1, so it gets the PHY block alone.
std::uint32_t profile_of(sfp_handle const* handle) {
    return handle->info() != nullptr ? handle->info()->settings_profile : sfp_info::t1_profile;
}

// A0h byte 99, bits 2-3, as a SerDes speed code: Auto, 2.5GBASE-X,
// 5GBASE-R, 10GBASE-R.
qor::core::sfp_serdes_link_speed serdes_of(std::uint8_t byte) {
    using speed = qor::core::sfp_serdes_link_speed;
    constexpr speed codes[] = {speed::automatic, speed::gbase_x_2_5, speed::gbase_r_5,
                               speed::gbase_r_10};
    // The mask keeps the index within the four codes. A byte of 0x08 gives 2, which is 5GBASE-R;
    // code 0 gives automatic again, so a speed can stay open even after the table was read.
    return codes[(byte >> 2) & 0x03];
}

} // namespace

// The block's size is settled here once, while read_blocks and send_blocks look the profile up
// again on each call and reach past phy_size for T1S. The handle must therefore know its info
// before this runs.
sfp_settings::sfp_settings(sfp_handle* handle,
                           std::unique_ptr<qor::core::isettings_serializer> serializer)
    : handle_(handle), serializer_(std::move(serializer)),
      block_(profile_of(handle) == sfp_info::t1s_profile ? phy_size + t1s_size : phy_size, 0) {}

bool sfp_settings::read(qor::core::sfp_phy_settings& phy) const {
    if (!handle_->read(qor::core::SFP_ADDR_APP, std::uint8_t{qor::core::SFP_CMD_APP_PHY_UPDATE},
                       phy)) {
        return false;
    }
    auto const* info = handle_->info();
    if (info != nullptr && info->multi_gigabit &&
        phy.serdes_link_speed == qor::core::sfp_serdes_link_speed::automatic) {
        // The module leaves the speed to what it negotiated; the A0h table
        // says which.
        std::uint64_t const offset = 99;
        std::uint8_t byte = 0;
        if (!handle_->read(qor::core::SFP_ADDR_MSA, offset, byte)) {
            return false;
        }
        phy.serdes_link_speed = serdes_of(byte);
    }
    return true;
}

// Both parts go through local structs, so a failed read never leaves half a struct in the block.
// If only the T1S read fails, the PHY part has already been replaced while the T1S part keeps its
// old bytes.
bool sfp_settings::read_blocks() {
    auto const profile = profile_of(handle_);
    if (profile != sfp_info::t1_profile && profile != sfp_info::t1s_profile) {
        return false;
    }
    qor::core::sfp_phy_settings phy{};
    if (!read(phy)) {
        return false;
    }
    std::memcpy(block_.data(), &phy, phy_size);
    if (profile == sfp_info::t1s_profile) {
        qor::core::sfp_t1s_settings t1s{};
        if (!handle_->read(qor::core::SFP_ADDR_APP,
                           std::uint8_t{qor::core::SFP_CMD_APP_SET_T1S_SETTINGS}, t1s)) {
            return false;
        }
        std::memcpy(block_.data() + phy_size, &t1s, t1s_size);
    }
    return true;
}

bool sfp_settings::send_blocks() {
    auto const profile = profile_of(handle_);
    if (profile != sfp_info::t1_profile && profile != sfp_info::t1s_profile) {
        return false;
    }
    if (!handle_->write(qor::core::SFP_ADDR_APP, std::uint8_t{qor::core::SFP_CMD_APP_PHY_UPDATE},
                        block_.data(), phy_size)) {
        return false;
    }
    // A T1 module is done after the PHY block. For T1S both writes must succeed, and a failure of
    // the second does not take back the first.
    return profile != sfp_info::t1s_profile ||
           handle_->write(qor::core::SFP_ADDR_APP,
                          std::uint8_t{qor::core::SFP_CMD_APP_SET_T1S_SETTINGS},
                          block_.data() + phy_size, t1s_size);
}

bool sfp_settings::encode(qor::core::value const& tree, char const* operation) {
    // Into a copy: a tree the serializer refuses halfway leaves the block as
    // the module last sent it.
    std::vector<std::uint8_t> encoded = block_;
    bool done = false;
    std::string failure;
    try {
        done = serializer_->set(tree, encoded.data(), static_cast<unsigned>(encoded.size()));
    } catch (std::exception const& e) {
        failure = std::string(operation) + " failed: " + e.what();
    } catch (...) {
        failure = std::string(operation) + " failed";
    }
    if (!failure.empty()) {
        if (auto* em = handle_->events()) {
            em->add_event(failure, qor::core::event_level::error);
        }
        return false;
    }
    // The serializer can also refuse by returning false; then the block stays as it was and no
    // event is raised.
    if (done) {
        block_ = std::move(encoded);
    }
    return done;
}

bool sfp_settings::refresh() {
    return run_here(operation::read, false);
}

bool sfp_settings::first_read() {
    auto const profile = profile_of(handle_);
    if (profile != sfp_info::t1_profile && profile != sfp_info::t1s_profile) {
        return false;
    }
    if (!refresh()) {
        return false;
    }
    // Set only here and not cleared by a later failed read, so ok() afterwards depends on the
    // handle and the bus alone.
    read_ok_ = true;
    return true;
}

bool sfp_settings::apply_defaults(bool temporary) {
    return run_here(operation::defaults, temporary);
}

bool sfp_settings::apply(bool temporary) {
    return run_here(operation::write, temporary);
}

qor::core::settings::task sfp_settings::start(operation op, bool temporary) {
    return make_task(op, temporary, tree_);
}

// Works from t.at_start and leaves tree_ to finish. Without a serializer or a valid tree, a write
// sends the block as it stands. t.ok turns true only after the read back, so a write the module
// took but that could not be read again counts as failed.
void sfp_settings::run(task& t) {
    t.ok = false;
    if (t.op == operation::write && serializer_ && t.at_start.valid() &&
        !encode(t.at_start, "Writing settings")) {
        return;
    }
    bool const done =
        t.op == operation::read ||
        (t.op == operation::write
             ? send_blocks()
             : handle_->write(qor::core::SFP_ADDR_APP,
                              std::uint8_t{qor::core::SFP_CMD_APP_SET_DEFAULT_SETTINGS}, nullptr,
                              0));
    // Needed after a write or defaults too, since the module may hold other values than those
    // sent.
    if (!done || !read_blocks()) {
        return;
    }
    if (serializer_) {
        t.read_back = serializer_->get(block_.data(), static_cast<unsigned>(block_.size()));
    }
    t.ok = true;
}

void sfp_settings::finish(task& t) {
    if (!t.ok || !serializer_) {
        return;
    }
    if (tree_.valid()) {
        // Members are replaced in place: the pages keep pointers into it.
        tree_.move_underlying(std::move(t.read_back), t.at_start);
    } else {
        // No tree has been handed out yet, so there is nothing to keep in place and the decoded
        // one is taken whole.
        tree_ = std::move(t.read_back);
    }
}

qor::core::settings_detail::member_type const* sfp_settings::layout() const {
    return serializer_ ? serializer_->layout() : nullptr;
}

// Three results are possible: an empty value without a serializer, the value false when the module
// could not be read, and otherwise a fresh tree separate from tree_.
qor::core::value sfp_settings::read_settings() {
    if (!serializer_) {
        return {};
    }
    if (!refresh()) {
        return qor::core::value(false);
    }
    return serializer_->get(block_.data(), static_cast<unsigned>(block_.size()));
}

bool sfp_settings::apply(qor::core::value const& tree, bool) {
    if (!serializer_ || !tree.valid() || !encode(tree, "Writing the given settings")) {
        return false;
    }
    // encode has already replaced the block, so the refresh is what brings it back in line with
    // the module.
    return send_blocks() && refresh();
}

// Before the first successful read the block is still zero-filled, and the tree is then decoded
// from those zeros. Later reads reach the tree through finish, not through here.
qor::core::value* sfp_settings::get() {
    if (serializer_ && !tree_.valid()) {
        qor::core::value decoded =
            serializer_->get(block_.data(), static_cast<unsigned>(block_.size()));
        if (decoded.valid()) {
            tree_ = std::move(decoded);
        }
    }
    return tree_.valid() ? &tree_ : nullptr;
}

bool sfp_settings::ok() const {
    auto const bus = handle_->bus();
    // The bus is tested for null before it is asked for its state.
    return read_ok_ && bus && handle_->ok() && bus->ok();
}
