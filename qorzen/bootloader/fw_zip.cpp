#include "qorzen/bootloader/fw_zip.h"

#include "qorzen/bootloader/log_error.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <minizip/unzip.h>
#include <string>

namespace qorzen::Bootloader {

// The unzip reader over the archive bytes in place, through a file-function
// table that reads memory.
class MZHandle {
public:
    MZHandle() = default;
    ~MZHandle() {
        if (zip != nullptr)
            unzClose(zip);
    }
    MZHandle(const MZHandle&) = delete;
    MZHandle& operator=(const MZHandle&) = delete;

    operator void*() const { return zip; }

    bool openBuffer(const uint8_t* data, size_t length) {
        memory = {data, length, 0};
        zlib_filefunc64_def functions{};
        functions.zopen64_file = &Open;
        functions.zread_file = &Read;
        functions.zwrite_file = &Write;
        functions.ztell64_file = &Tell;
        functions.zseek64_file = &Seek;
        functions.zclose_file = &Close;
        functions.zerror_file = &Error;
        functions.opaque = &memory;
        // The name is only handed to Open, which ignores it.
        zip = unzOpen2_64("memory", &functions);
        return zip != nullptr;
    }

private:
    struct Memory {
        const uint8_t* data = nullptr;
        size_t length = 0;
        size_t position = 0;
    };

    static Memory& Of(voidpf opaque) { return *static_cast<Memory*>(opaque); }

    static voidpf ZCALLBACK Open(voidpf opaque, const void*, int mode) {
        return (mode & ZLIB_FILEFUNC_MODE_WRITE) != 0 ? nullptr : opaque;
    }
    static uLong ZCALLBACK Read(voidpf opaque, voidpf, void* buffer, uLong size) {
        Memory& m = Of(opaque);
        const size_t count = std::min<size_t>(size, m.length - m.position);
        if (count > 0)
            std::memcpy(buffer, m.data + m.position, count);
        m.position += count;
        return static_cast<uLong>(count);
    }
    static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T ZCALLBACK Tell(voidpf opaque, voidpf) { return Of(opaque).position; }
    static long ZCALLBACK Seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
        Memory& m = Of(opaque);
        ZPOS64_T base = 0;
        switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = m.position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = m.length;
            break;
        default:
            return -1;
        }
        if (offset > m.length || base > m.length - offset)
            return -1;
        m.position = static_cast<size_t>(base + offset);
        return 0;
    }
    static int ZCALLBACK Close(voidpf, voidpf) { return 0; }
    static int ZCALLBACK Error(voidpf, voidpf) { return 0; }

    Memory memory;
    unzFile zip = nullptr;
};

uint64_t FWZip::MostInflated(uint64_t method, uint64_t compressed) {
    if (method == 0)
        return compressed;
    // Deflate gives at most 1032 bytes for each compressed byte; one more
    // byte's worth covers the few bits that end a stream.
    return compressed > MaxSize ? MaxSize : (compressed + 1) * MaxDeflateRatio;
}

FWZip::FWZip(std::vector<uint8_t>&& bytes)
    : reader(std::make_unique<MZHandle>()), archive(std::move(bytes)) {
    if (archive.size() > MaxSize || !reader->openBuffer(archive.data(), archive.size())) {
        LogError("Failed to open firmware zip archive");
        return;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(*reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        LogError("Failed to read the firmware zip archive's entry information");
        return;
    }
    if (info.uncompressed_size > MaxSize) {
        LogError("Firmware zip entry of " + std::to_string(info.uncompressed_size) +
                 " bytes is too large");
        return;
    }
    // The declared size is only believed as far as the archive's bytes can
    // hold it: readAll allocates it before a byte is inflated.
    if (info.uncompressed_size > MostInflated(info.compression_method, info.compressed_size) ||
        info.compressed_size > archive.size()) {
        LogError("Firmware zip entry declares " + std::to_string(info.uncompressed_size) +
                 " bytes, more than its " + std::to_string(info.compressed_size) +
                 " compressed bytes can hold");
        return;
    }
    entrySize = info.uncompressed_size;
    entryMethod = info.compression_method;
}

FWZip::~FWZip() = default;

// Inflates the entry piece by piece; `room(at, n)` gives room for the n
// bytes that follow the first `at`, and `used(at)` is told how many really
// came, so a buffer can grow with what inflates instead of what the archive
// declares.
bool FWZip::inflate(const std::function<uint8_t*(size_t at, size_t n)>& room,
                    const std::function<void(size_t at)>& used) {
    if (!entrySize)
        return false;
    // The reader hands out the raw bytes of a method it cannot inflate
    // (bzip2) without their CRC check: only stored and deflated are read.
    if (entryMethod != 0 && entryMethod != Z_DEFLATED) {
        LogError("Firmware zip entry's compression method " + std::to_string(entryMethod) +
                 " is not supported");
        return false;
    }
    if (unzOpenCurrentFile(*reader) != UNZ_OK) {
        LogError("Failed to open the firmware zip entry");
        return false;
    }
    const auto wanted = static_cast<size_t>(*entrySize);
    size_t at = 0;
    bool failed = false;
    while (at < wanted) {
        const size_t n = std::min(wanted - at, Piece);
        const int read = unzReadCurrentFile(*reader, room(at, n), static_cast<unsigned>(n));
        if (read <= 0) {
            failed = true;
            break;
        }
        at += static_cast<size_t>(read);
    }
    used(at);
    // Closing after the whole entry was read compares its CRC-32.
    const int closed = unzCloseCurrentFile(*reader);
    if (failed) {
        LogError("Failed to read the firmware zip entry");
        return false;
    }
    if (closed != UNZ_OK) {
        LogError("Firmware zip entry failed its CRC check");
        return false;
    }
    return true;
}

bool FWZip::readAll(uint8_t* destination) {
    return inflate([destination](size_t at, size_t) { return destination + at; }, [](size_t) {});
}

bool FWZip::readAll(std::vector<uint8_t>& out) {
    if (!entrySize)
        return false;
    std::vector<uint8_t> bytes;
    const bool read = inflate(
        [&bytes](size_t at, size_t n) {
            bytes.resize(at + n);
            return bytes.data() + at;
        },
        [&bytes](size_t at) { bytes.resize(at); });
    out = std::move(bytes);
    return read;
}

} // namespace qorzen::Bootloader
