#pragma once

// A disk formatter component that answers from a script: the records its
// reads give, whether its writes succeed, and the progress a format reports.
#include "core/device/components/disk_formatter.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qor::testing {

// n disks of `sectors` 512-byte sectors each, present, initialized and in
// the logical disk.
inline qor::core::disk_details disks(std::size_t n, std::uint64_t sectors = std::uint64_t{1} << 26,
                                     std::uint8_t layout = 0) {
    qor::core::disk_details d;
    d.layout = layout;
    d.disks.assign(n, qor::core::disk_info{true, true, true, sectors, 512});
    return d;
}

class scripted_disk : public qor::core::disk_formatter {
public:
    explicit scripted_disk(qor::core::disk_details d) : details(std::move(d)) {}

    bool get_details(qor::core::disk_details& out) override {
        std::lock_guard lock(mutex);
        ++reads;
        if (!reads_ok.empty()) {
            bool const ok = reads_ok.front();
            reads_ok.pop_front();
            if (!ok)
                return false;
        }
        out = details;
        return true;
    }
    bool update_config(qor::core::disk_details const& d) override {
        std::lock_guard lock(mutex);
        configs.push_back(d);
        if (config_ok) {
            details.layout = d.layout;
            details.format_options = d.format_options;
            for (std::size_t i = 0; i < d.disks.size() && i < details.disks.size(); ++i)
                details.disks[i].in_mask = d.disks[i].in_mask;
        }
        return config_ok;
    }
    // Reports each of `steps` in turn, stopping when the page says so; a
    // step may wait for the test first.
    bool format(qor::core::disk_details const& d, progress_handler const& progress) override {
        {
            std::lock_guard lock(mutex);
            formats.push_back(d);
        }
        if (throw_text)
            throw std::runtime_error(*throw_text);
        for (auto const& [done, total] : steps) {
            if (before_step)
                before_step();
            if (!progress(done, total))
                return false;
        }
        return format_ok;
    }
    std::uint64_t get_disk_count() const override { return details.disks.size(); }

    std::mutex mutex;
    qor::core::disk_details details;
    std::deque<bool> reads_ok; // then every read succeeds
    bool config_ok = true;
    bool format_ok = true;
    std::optional<std::string> throw_text;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    std::function<void()> before_step;
    int reads = 0;
    std::vector<qor::core::disk_details> configs;
    std::vector<qor::core::disk_details> formats;
};

} // namespace qor::testing
