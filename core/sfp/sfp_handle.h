#pragma once

#include "core/device/device_info.h"
#include "core/sfp/i2c_comm.h"
#include "core/sfp/sfp_info.h"
#include "core/sfp/sfp_msa.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qor::core {
class event_manager;
}

// One SFP module in one slot of a QK-SFP carrier: identified once from its
// A0h table, and the way every module transaction reaches it. It holds the
// carrier weakly; once the carrier is dropped every operation fails.
class sfp_handle {
public:
    sfp_handle(std::shared_ptr<qor::core::i2c_comm>& carrier, qor::core::event_manager* em,
               qor::core::sfp_slot slot);

    bool ok() const { return ok_; }
    qor::core::event_manager* events() const { return em_; }
    // The carrier bus, null once the carrier is dropped.
    std::shared_ptr<qor::core::i2c_comm> bus() const { return bus_.lock(); }
    sfp_info const* info() const { return info_; }
    qor::core::device_info const* device_info() const { return device_info_; }
    qor::core::sfp_slot slot() const { return slot_; }
    qor::core::sfp_msa_table const& msa_table() const { return msa_; }

    // The A0h text fields without their trailing spaces.
    std::string vendor_name() const;
    std::string vendor_part_number() const;
    std::string vendor_serial() const;

    // A command read (a 1-byte register) or a table read (a wider one): the
    // bytes of `reg` as a write, then sizeof(T) bytes.
    template <class R, class T> bool read(std::uint8_t address, R const& reg, T& reply) {
        return transact([&](qor::core::i2c_comm& bus) {
            return bus.read(address, reinterpret_cast<std::uint8_t const*>(&reg), sizeof(R),
                            reinterpret_cast<std::uint8_t*>(&reply),
                            static_cast<std::uint16_t>(sizeof(T)));
        });
    }
    // The bytes of `reg`, then the data, as one write.
    template <class R>
    bool write(std::uint8_t address, R const& reg, std::uint8_t const* data, std::uint32_t length) {
        return transact([&](qor::core::i2c_comm& bus) {
            return bus.write(address, reinterpret_cast<std::uint8_t const*>(&reg), sizeof(R), data,
                             length);
        });
    }

    // Byte 126 of the live A0h table: 0x03 or 0xAA while the MCU runs its
    // bootloader. False, `in` untouched, when it cannot be read.
    bool in_bootloader(bool& in);
    // Points the carrier's switch at this slot; no transfer when it already does.
    bool update_slot();

    // Marks the handle's slot as being updated on its carrier while it
    // lives, so that device scans leave the module alone.
    class update_mark {
    public:
        explicit update_mark(sfp_handle const& handle);
        ~update_mark();
        update_mark(update_mark const&) = delete;
        update_mark& operator=(update_mark const&) = delete;

    private:
        std::weak_ptr<qor::core::i2c_comm> bus_;
        std::uint8_t slot_;
    };

    // Runs one transaction on the carrier with this handle's slot selected,
    // the selection and the transaction under the carrier's slot lock.
    bool transact(std::function<bool(qor::core::i2c_comm&)> const& transaction);

private:
    void identify();
    void error(char const* text) const;

    std::weak_ptr<qor::core::i2c_comm> bus_;
    qor::core::event_manager* em_;
    qor::core::sfp_slot slot_;
    qor::core::sfp_msa_table msa_{};
    bool ok_ = false;
    sfp_info const* info_ = nullptr;
    qor::core::device_info const* device_info_ = nullptr;
};
