#pragma once

#include "core/device/components/settings.h"
#include "core/isettings_serializer.h"
#include "core/value.h"

#include <memory>
#include <mutex>

namespace qorzen {
class Device;
class IDeviceSettings;
} // namespace qorzen

namespace qor::core {

class event_manager;

// Settings component of a Zentra-family device: binds the library's
// settings block to the settings tree through the kind's serializer. The
// cached tree stays one object for the component's whole life and is
// updated in place, so pointers into it stay valid across operations.
// Operations are serialised: the library's settings block has no lock of
// its own, and a read from the GUI thread may meet a background write. The
// tree belongs to the thread that calls start() and finish(): run() never
// touches it.
class zentra_settings : public settings {
public:
    // A null serializer is allowed: the block is then sent as it is.
    zentra_settings(std::shared_ptr<qorzen::Device> const& device,
                    std::unique_ptr<isettings_serializer> serializer);
    ~zentra_settings() override;

    std::uint8_t* get_serial() override;
    std::uint8_t const* get_serial() const override;
    std::uint32_t get_serial_size() const override;
    bool refresh() override;
    bool apply_defaults(bool temporary) override;
    bool apply(bool temporary) override;
    value read_settings() override;
    bool apply(value const& tree, bool temporary) override;
    value* get() override;
    bool ok() const override;
    settings_detail::member_type const* layout() const override;
    task start(operation op, bool temporary) override;
    void run(task& t) override;
    void finish(task& t) override;

private:
    qorzen::IDeviceSettings* library() const;
    value decode();
    // The serializer's set; false (after one event naming `operation`) when
    // the tree does not have the shape it expects.
    bool encode(value const& tree, char const* operation);
    void report(char const* operation, char const* what) const;
    // `work`'s result; an exception it throws becomes one event naming
    // `operation`, and `failed` is returned.
    template <typename Result, typename Work>
    Result guarded(char const* operation, Result failed, Work&& work) const;
    // A device known to be gone fails at once, saying so, instead of waiting
    // out the exchange's timeout.
    bool lost(char const* operation) const;
    event_manager* events() const;

    std::shared_ptr<qorzen::Device> device_;
    value tree_;
    std::unique_ptr<isettings_serializer> serializer_;
    // The cached tree came from an empty block: the next read replaces it.
    bool tree_from_empty_block_ = false;
    std::mutex operation_lock_;
};

} // namespace qor::core
