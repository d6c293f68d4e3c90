/*
 * Builds a disk image by running mkfs.fat, sfdisk and mtools through the shell, then changes its
 * root directory with mtools and reads raw bytes back with pread. The constructor leaves the
 * outcome in made, which the other methods do not check. Each tool finishes before its call
 * returns, so a later read sees the edit.
 */
#include "sim/fat_image.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace qorzen::sim {

namespace {

std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

} // namespace

// The path in image is built from folder, so folder must stay declared first in the class.
FatImage::FatImage(const Options& opts) : image(folder / "disk.img"), options(opts) {
    { std::ofstream create(image, std::ios::binary); }
    // Resizing needs an existing file, hence the empty one created and closed just before.
    std::filesystem::resize_file(image, options.sizeMiB * 1024 * 1024);
    const std::string format = "mkfs.fat -F " + std::to_string(options.fatBits) + " -s " +
                               std::to_string(options.sectorsPerCluster) + " -S 512 ";
    if (options.partitionStart == 0) {
        made = run(format + Quoted(image));
        return;
    }
    const auto table = folder / "table";
    std::ofstream(table) << "start=" << options.partitionStart << ", type=c\n";
    // Formatting is skipped when partitioning fails. mkfs.fat takes the offset in sectors, whereas
    // drive() gives mtools bytes: sector 2048 becomes @@1048576.
    made = run("sfdisk -q " + Quoted(image) + " < " + Quoted(table)) &&
           run(format + "--offset " + std::to_string(options.partitionStart) + " " + Quoted(image));
}

bool FatImage::add(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto source = folder / "source";
    // The temporary stream closes at the end of this statement, so mcopy finds the data flushed.
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return run("mcopy -o -i " + drive() + " " + Quoted(source) + " ::" + name);
}

bool FatImage::remove(const std::string& name) {
    return run("mdel -i " + drive() + " ::" + name);
}

std::optional<uint64_t> FatImage::read(uint64_t position, uint8_t* into, uint64_t amount) const {
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    uint64_t done = 0;
    while (done < amount) {
        const ssize_t got =
            ::pread(fd, into + done, amount - done, static_cast<off_t>(position + done));
        // End of file and a read error both end the loop, keeping the bytes already counted.
        if (got <= 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    ::close(fd);
    return done;
}

std::vector<uint8_t> FatImage::bytes(uint64_t position, size_t amount) const {
    std::vector<uint8_t> out(amount);
    out.resize(read(position, out.data(), amount).value_or(0));
    return out;
}

std::string FatImage::drive() const {
    std::string drive = Quoted(image);
    if (options.partitionStart)
        drive += "@@" + std::to_string(uint64_t{options.partitionStart} * 512);
    return drive;
}

bool FatImage::run(const std::string& command) const {
    // mtools would refuse volumes whose geometry it does not like.
    return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace qorzen::sim
