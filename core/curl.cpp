/*
 * Performs HTTPS requests on one reused libcurl easy handle, either fetching a body into memory or
 * a stream, or asking only for its length. A request starts by resetting the handle, then applies
 * the TLS and timing options and its own, and blocks in curl_easy_perform. Meanwhile libcurl calls
 * back into a request object on the caller's stack, which fills the result and records why a
 * transfer was cut short. Those flags are read afterwards to choose the error text. The handle is
 * shared state, so calls on one object must not overlap.
 */
#include "core/curl.h"

#include <algorithm>
#include <charconv>
#include <curl/curl.h>
#include <filesystem>

namespace qor::core {

namespace {

// The class keeps the handle as void*, so its header does not need libcurl's.
CURL* easy(void* handle) {
    return static_cast<CURL*>(handle);
}

} // namespace

// What the callbacks of one get fill; lives on the caller's stack.
struct curl::request {
    // Null when the body goes to filled.data instead.
    std::ostream* out;
    result& filled;
    progress_function const& progress;
    bounds const& within;
    // Reads within, so it must stay declared after it: members are initialised in declaration
    // order.
    std::uint64_t limit = within.limit;
    std::uint64_t received = 0;
    bool over_limit = false;
    bool stopped = false;

    // Counts a chunk against the limit; false (and nothing of it kept) when
    // it would pass it, which makes libcurl end the transfer.
    bool take(std::size_t length) {
        // Subtracting cannot wrap, because received never passes limit, whereas received + length
        // could. With a limit of 100 and 90 received, a chunk of 10 is taken and one of 11 is
        // refused.
        if (length > limit - received) {
            over_limit = true;
            return false;
        }
        received += length;
        return true;
    }

    static std::size_t write_memory(char* data, std::size_t size, std::size_t count, void* self) {
        auto& r = *static_cast<request*>(self);
        if (!r.take(size * count)) {
            // A count other than the one offered makes libcurl fail with a write error; over_limit
            // lets failure() name the real cause.
            return 0;
        }
        r.filled.data.insert(r.filled.data.end(), data, data + size * count);
        return size * count;
    }

    static std::size_t write_stream(char* data, std::size_t size, std::size_t count, void* self) {
        auto& r = *static_cast<request*>(self);
        if (!r.take(size * count)) {
            return 0;
        }
        r.out->write(data, static_cast<std::streamsize>(size * count));
        return size * count;
    }

    // Gets one header line at a time. Lines without ": ", such as the status line and the closing
    // blank one, are skipped but still reported as consumed, since a smaller count would abort the
    // transfer.
    static std::size_t header(char* data, std::size_t size, std::size_t count, void* self) {
        auto& r = *static_cast<request*>(self);
        std::string_view const line(data, size * count);
        auto const colon = line.find(": ");
        if (colon == std::string_view::npos) {
            return size * count;
        }
        std::string name(line.substr(0, colon));
        std::string_view value = line.substr(colon + 2);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
            value.remove_suffix(1);
        }
        if (name == "Content-Length" && r.out == nullptr) {
            // Only a plain number within the cap reserves room; the body
            // grows with what arrives either way.
            std::uint64_t length = 0;
            auto const [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            // The whole value must parse: "1048576" reserves 1 MiB, while "12abc" stops early and
            // reserves nothing. A number too large for 64 bits sets ec.
            if (ec == std::errc{} && end == value.data() + value.size() &&
                length <= max_reservation && length <= r.limit &&
                r.filled.data.capacity() < length) {
                r.filled.data.reserve(static_cast<std::size_t>(length));
            }
        }
        // try_emplace keeps the first value when a header name repeats.
        r.filled.headers.try_emplace(std::move(name), value);
        return size * count;
    }

    static int progress_callback(void* self, curl_off_t download_total, curl_off_t downloaded,
                                 curl_off_t, curl_off_t) {
        auto& r = *static_cast<request*>(self);
        // Asked before progress is reported, so a stopped transfer reports none. The nonzero
        // return makes libcurl abort, and the flag tells this abort from other errors.
        if (r.within.stop && r.within.stop()) {
            r.stopped = true;
            return 1;
        }
        // The total is 0 while the length is unknown.
        if (download_total > 0 && r.progress) {
            r.progress(static_cast<std::uint64_t>(downloaded),
                       static_cast<std::uint64_t>(download_total));
        }
        return 0;
    }
};

curl::curl(event_manager* events) : handle(nullptr), events(events) {
    // A function-local static runs the global initialisation once per process, however many
    // clients are made, and before the first handle is created.
    static bool const initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    // May give null; the request methods check for that and return an error.
    handle = curl_easy_init();
}

curl::~curl() {
    if (handle != nullptr) {
        curl_easy_cleanup(easy(handle));
    }
}

// Takes effect with the next request, which copies these values into the handle.
void curl::set_timeouts(std::chrono::seconds connect, std::chrono::seconds stall) {
    connect_timeout = connect;
    stall_timeout = stall;
}

std::string const& curl::ca_bundle() {
    static std::string const chosen = [] {
        for (char const* candidate :
             {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
              "/usr/share/ssl/certs/ca-bundle.crt", "/usr/local/share/certs/ca-root-nss.crt",
              "/etc/ssl/cert.pem"}) {
            // With an error code, a path that cannot be examined counts as no match instead of
            // throwing, and the search goes on.
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                return std::string(candidate);
            }
        }
        return std::string();
    }();
    return chosen;
}

// Must run after each curl_easy_reset, which puts these options back to their defaults. Host name
// checking is not set here because libcurl has it on by default.
bool curl::set_ssl_options() {
    CURL* const h = easy(handle);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_bundle().c_str());
    // Nothing travels in plain text, neither the first request nor one a
    // redirect leads to, and a chain of redirects ends.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(max_redirects));
    return true;
}

// Neither a silent server nor a stalled transfer may hold the caller for
// good; a deadline bounds the whole transfer, and the progress callback asks
// whether to stop.
void curl::set_timing_options(request& context) {
    CURL* const h = easy(handle);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect_timeout.count()));
    // Together with the next option: a transfer slower than 1 byte per second for the whole stall
    // time, 30 seconds by default, fails.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_timeout.count()));
    // Left unset for zero, which after the reset means no overall time limit.
    if (context.within.deadline.count() > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(context.within.deadline.count()));
    }
    // libcurl has progress calls off by default; without this line neither stop nor progress would
    // ever be called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &request::progress_callback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &context);
}

// The flags come before the code, since libcurl reports a stop or a refused chunk only as a
// generic abort or write error. CURLE_FILESIZE_EXCEEDED covers a length announced too long, where
// take() never saw a byte.
std::string curl::failure(request const& context, int code) {
    if (context.stopped) {
        return "The transfer was stopped";
    }
    if (context.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        return "The response is longer than " + std::to_string(context.limit) + " bytes";
    }
    return curl_easy_strerror(static_cast<CURLcode>(code));
}

curl::result curl::get(std::string const& url, progress_function const& progress,
                       bounds const& within) {
    return perform_get(url, nullptr, progress, within);
}

curl::result curl::get(std::string const& url, std::ostream& out, progress_function const& progress,
                       bounds const& within) {
    return perform_get(url, &out, progress, within);
}

curl::result curl::perform_get(std::string const& url, std::ostream* out,
                               progress_function const& progress, bounds const& within) {
    result filled;
    if (handle == nullptr) {
        filled.error = "No HTTPS client is available";
        return filled;
    }
    CURL* const h = easy(handle);
    // Clears what the previous request left, including its pointers to a context that is gone and
    // the no-body and redirect options of get_size. Open connections survive a reset and can be
    // reused.
    curl_easy_reset(h);
    request context{out, filled, progress, within};
    std::uint64_t const limit = within.limit;
    set_ssl_options();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION,
                     out != nullptr ? &request::write_stream : &request::write_memory);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &request::header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &context);
    set_timing_options(context);
    if (limit != unlimited) {
        // A longer length announced ends the transfer before its body.
        auto const most = static_cast<curl_off_t>(
            std::min<std::uint64_t>(limit, std::numeric_limits<curl_off_t>::max()));
        // The clamp keeps a limit above the signed maximum from turning negative in the cast.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, most);
    }
    CURLcode const code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &filled.status);
    if (code == CURLE_OK) {
        filled.success = true;
    } else {
        // Whatever part of the body arrived before the failure stays in data or in the stream.
        filled.error = failure(context, code);
    }
    return filled;
}

// Writes size only on success. No header callback is installed, so the result's headers stay
// empty.
curl::result curl::get_size(std::string const& url, std::uint64_t& size, bounds const& within) {
    result filled;
    if (handle == nullptr) {
        filled.error = "No HTTPS client is available";
        return filled;
    }
    CURL* const h = easy(handle);
    curl_easy_reset(h);
    // An empty function tests false, so the progress callback skips it while still asking stop.
    progress_function const silent;
    request context{nullptr, filled, silent, within};
    set_ssl_options();
    set_timing_options(context);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    CURLcode const code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &filled.status);
    if (code != CURLE_OK) {
        filled.error = failure(context, code);
        return filled;
    }
    // libcurl gives -1 for an unknown length, so a negative value is an error, while 0 is a valid
    // size.
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        filled.error = "The server gave no length";
        return filled;
    }
    size = static_cast<std::uint64_t>(length);
    filled.success = true;
    return filled;
}

} // namespace qor::core
